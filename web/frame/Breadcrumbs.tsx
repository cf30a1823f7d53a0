import { stopMouseDown } from './titleBarMenu';

export interface BreadcrumbItem {
  label: string;
  onClick?: () => void;
}

export interface BreadcrumbsProps {
  items: BreadcrumbItem[];
}

export function Breadcrumbs({ items }: BreadcrumbsProps) {
  if (items.length === 0) return null;
  return (
    <nav className="titlebar-breadcrumbs" aria-label="Путь" onMouseDown={stopMouseDown}>
      <ol className="titlebar-breadcrumbs-list">
        {items.map((item, index) => {
          const last = index === items.length - 1;
          return (
            <li className="titlebar-breadcrumbs-item" key={`${item.label}-${index}`}>
              {index > 0 && (
                <span className="titlebar-breadcrumb-sep" aria-hidden="true">
                  ›
                </span>
              )}
              {item.onClick ? (
                <button type="button" className="titlebar-breadcrumb-segment" onClick={item.onClick}>
                  {item.label}
                </button>
              ) : (
                <span
                  className={last ? 'titlebar-breadcrumb-segment titlebar-breadcrumb-current' : 'titlebar-breadcrumb-segment'}
                  aria-current={last ? 'page' : undefined}
                >
                  {item.label}
                </span>
              )}
            </li>
          );
        })}
      </ol>
    </nav>
  );
}
