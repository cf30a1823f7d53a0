import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

// Stand-in page until the application root lands.
function Placeholder() {
  return <main style={{ fontFamily: 'sans-serif', padding: 24 }}>Nimbo</main>;
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
