import { describe, expect, it } from 'vitest';
import { render, screen, within } from '@testing-library/react';
import { HELP_TOPICS, HelpPage } from './HelpPage';

describe('HelpPage', () => {
  it('shows the heading, the introduction and the three topics with their items in order', () => {
    render(<HelpPage />);
    expect(screen.getByRole('region', { name: 'Справка' })).toBeInTheDocument();
    expect(document.querySelector('.hub-section-sub')).toHaveTextContent(/^Где найти основные разделы NIMBO$/);
    expect(document.querySelector('.hub-help-intro')!.textContent).toBe(
      'Краткий путеводитель по приложению. Если нужной функции нет в списке — она может быть в разработке; загляните в ленту новостей на главной панели.',
    );
    const topics = screen.getAllByRole('heading', { level: 3 }).map((h) => h.textContent);
    expect(topics).toEqual(['Главная и навигация', 'Серверы, чаты и голос', 'Аккаунт и настройки']);
    const lists = screen.getAllByRole('list');
    expect(lists.map((list) => within(list).getAllByRole('listitem').length)).toEqual([4, 4, 3]);
    const first = within(lists[0]).getAllByRole('listitem')[0];
    expect(first.querySelector('.hub-help-item-label')).toHaveTextContent('Профиль');
    expect(first.querySelector('.hub-help-item-text')).toHaveTextContent(HELP_TOPICS[0].items[0].text);
  });
});
