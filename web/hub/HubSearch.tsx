/** The magnifier of the hub's search fields: 16 × 16, drawn edge to edge in the current text colour. */
function SearchIcon({ className }: { className?: string }) {
  return (
    <svg className={className} width="16" height="16" viewBox="0 0 16 16" fill="none" aria-hidden="true" focusable="false">
      <circle cx="6.75" cy="6.75" r="5.5" stroke="currentColor" strokeWidth="1.5" />
      <path d="M10.75 10.75 15 15" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}

export interface HubSearchProps {
  placeholder: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  /** The form that sits in a page rather than at the right of the toolbar. */
  inline?: boolean;
}

/** A search field with its magnifier, as in the hub's toolbar and the friends page. */
export function HubSearch({ placeholder, label, value, onChange, inline = false }: HubSearchProps) {
  return (
    <div className={inline ? 'hub-search hub-search--inline' : 'hub-search'}>
      <SearchIcon className="hub-search-icon" />
      <input
        type="search"
        className="hub-search-input"
        placeholder={placeholder}
        aria-label={label}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}
