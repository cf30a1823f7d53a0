import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { defaultApiBaseUrl, setApiBaseUrl } from './api/config';
import { App } from './frame/App';
import './assets/styles/index.css';

setApiBaseUrl(defaultApiBaseUrl());

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <div className="app-root flex h-screen flex-col overflow-hidden">
      <App />
    </div>
  </StrictMode>,
);
