import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { ErrorBoundary } from './ErrorBoundary';

function Fragile({ broken }: { broken: boolean }) {
  if (broken) throw new Error('drawing failed');
  return <p>content</p>;
}

function Toggle() {
  const [broken, setBroken] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setBroken(true)}>
        break
      </button>
      <Fragile broken={broken} />
    </>
  );
}

describe('ErrorBoundary', () => {
  it('shows its content until a child throws while drawing, then the message, whose button reloads', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const onReload = vi.fn();
    const user = userEvent.setup();
    render(
      <ErrorBoundary onReload={onReload}>
        <Toggle />
      </ErrorBoundary>,
    );
    expect(screen.getByText('content')).toBeInTheDocument();
    await user.click(screen.getByRole('button', { name: 'break' }));
    expect(screen.getByRole('alert')).toHaveTextContent('Что-то пошло не так');
    expect(screen.queryByText('content')).toBeNull();
    await user.click(screen.getByRole('button', { name: 'Перезагрузить' }));
    expect(onReload).toHaveBeenCalledTimes(1);
    // React reports the caught fault on the console.
    expect(errors).toHaveBeenCalled();
    errors.mockRestore();
  });
});
