export interface HelpItem {
  label: string;
  text: string;
}

export interface HelpTopic {
  id: string;
  title: string;
  items: HelpItem[];
}

export const HELP_TOPICS: readonly HelpTopic[] = [
  {
    id: 'home',
    title: 'Главная и навигация',
    items: [
      {
        label: 'Профиль',
        text: 'Нажмите на аватар или имя в верхней части боковой панели слева. Там можно изменить отображаемое имя, фото, посмотреть статистику и достижения.',
      },
      { label: 'Панель', text: 'Кнопка «Панель» под профилем — сводка: ваш баннер, новости и краткая активность друзей.' },
      { label: 'Лента', text: 'Раздел «Лента» в навигации — только новости и обновления без профиля.' },
      { label: 'Друзья', text: 'Раздел «Друзья» — карточки активности всех друзей на платформе.' },
    ],
  },
  {
    id: 'messenger',
    title: 'Серверы, чаты и голос',
    items: [
      {
        label: 'Серверы',
        text: 'Список серверов — в левой колонке приложения (за пределами главной). Выберите сервер, чтобы открыть мессенджер.',
      },
      { label: 'Текстовые каналы', text: 'Каналы с пометкой # — обычные чаты. Выберите канал, чтобы читать и писать сообщения.' },
      {
        label: 'Голосовые каналы',
        text: 'Каналы с иконкой микрофона — голосовые комнаты. Подключитесь, чтобы общаться в реальном времени с участниками канала.',
      },
      {
        label: 'Возврат на главную',
        text: 'Клик по «Главная» в хлебных крошках вверху или по аватару в шапке возвращает на домашний экран.',
      },
    ],
  },
  {
    id: 'account',
    title: 'Аккаунт и настройки',
    items: [
      {
        label: 'Настройки',
        text: 'Раздел «Настройки» в блоке «Прочее» или кнопка в шапке окна — уведомления, тема, приватность, звук и язык.',
      },
      {
        label: 'Поддержка',
        text: 'Эта страница — справка по интерфейсу. Если что-то не работает, опишите шаги воспроизведения команде проекта.',
      },
      { label: 'Выход', text: 'Меню аккаунта в правом верхнем углу — выход из приложения.' },
    ],
  },
];

export function HelpPage() {
  return (
    <section className="hub-section" aria-labelledby="support-heading">
      <div className="hub-section-head">
        <h2 id="support-heading" className="hub-section-title">
          Справка
        </h2>
        <p className="hub-section-sub">
          Где найти основные разделы <span className="nimbo-brand nimbo-brand--inline">NIMBO</span>
        </p>
      </div>
      <div className="hub-help">
        <p className="hub-help-intro">
          Краткий путеводитель по приложению. Если нужной функции нет в списке — она может быть в разработке; загляните в
          ленту новостей на главной панели.
        </p>
        {HELP_TOPICS.map((topic) => (
          <div key={topic.id} className="hub-help-topic">
            <h3 className="hub-help-topic-title">{topic.title}</h3>
            <ul className="hub-help-list">
              {topic.items.map((item) => (
                <li key={item.label}>
                  <div className="hub-help-item-label">{item.label}</div>
                  <div className="hub-help-item-text">{item.text}</div>
                </li>
              ))}
            </ul>
          </div>
        ))}
      </div>
    </section>
  );
}
