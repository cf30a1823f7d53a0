import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ImageCropModal, type ImageCropModalProps } from './ImageCropModal';

// The widget measures a real picture; here it reports a frame when asked, and shows what it was given.
vi.mock('react-easy-crop', () => ({
  default: (props: { zoom: number; crop: { x: number; y: number }; cropShape: string; aspect: number; showGrid: boolean; onCropComplete: (a: unknown, p: unknown) => void }) => (
    <div data-testid="cropper" data-zoom={props.zoom} data-crop={`${props.crop.x},${props.crop.y}`} data-shape={props.cropShape} data-aspect={props.aspect} data-grid={String(props.showGrid)}>
      <button type="button" onClick={() => props.onCropComplete({}, { x: 1, y: 2, width: 30, height: 40 })}>
        report
      </button>
    </div>
  ),
}));

function setup(overrides: Partial<ImageCropModalProps> = {}) {
  const props: ImageCropModalProps = {
    open: true,
    title: 'Обрезка аватара',
    imageSrc: 'data:image/png;base64,AAAA',
    aspect: 1,
    cropShape: 'round',
    cropToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,BBBB'),
    onConfirm: vi.fn(),
    onCancel: vi.fn(),
    ...overrides,
  };
  const view = render(<ImageCropModal {...props} />);
  return { props, view };
}

const apply = () => screen.getByRole('button', { name: /Применить|Обработка…/ });
const report = () => fireEvent.click(screen.getByText('report'));

describe('ImageCropModal', () => {
  it('renders nothing while closed', () => {
    const { view } = setup({ open: false });
    expect(view.container).toBeEmptyDOMElement();
  });

  it('is a labelled dialog with the widget set as asked', () => {
    setup();
    expect(screen.getByRole('dialog', { name: 'Обрезка аватара' })).toHaveClass('hub-modal');
    const cropper = screen.getByTestId('cropper');
    expect(cropper.dataset).toMatchObject({ zoom: '1', crop: '0,0', shape: 'round', aspect: '1', grid: 'false' });
    expect(cropper.parentElement).toHaveClass('hub-crop-area hub-crop-area--round');
    expect(screen.getByText('Перетащите и масштабируйте изображение')).toBeInTheDocument();
  });

  it('the wide form for banners', () => {
    setup({ wide: true, cropShape: 'rect', aspect: 3 });
    expect(screen.getByRole('dialog')).toHaveClass('hub-modal hub-modal--wide');
    expect(screen.getByTestId('cropper').parentElement).not.toHaveClass('hub-crop-area--round');
  });

  it('"Применить" waits for a crop area, then hands the encoded crop on', async () => {
    const { props } = setup();
    expect(apply()).toBeDisabled();
    report();
    expect(apply()).toBeEnabled();
    await act(async () => fireEvent.click(apply()));
    expect(props.cropToDataUrl).toHaveBeenCalledWith('data:image/png;base64,AAAA', { x: 1, y: 2, width: 30, height: 40 });
    expect(props.onConfirm).toHaveBeenCalledWith('data:image/jpeg;base64,BBBB');
    // Stays busy until its owner closes it.
    expect(apply()).toHaveTextContent('Обработка…');
    expect(apply()).toBeDisabled();
  });

  it('a second press while busy does nothing', async () => {
    let finish: (text: string) => void = () => undefined;
    const cropToDataUrl = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    setup({ cropToDataUrl });
    report();
    fireEvent.click(apply());
    fireEvent.click(apply());
    expect(cropToDataUrl).toHaveBeenCalledTimes(1);
    expect(screen.getByLabelText('Масштаб')).toBeDisabled();
    expect(screen.getByRole('button', { name: 'Отмена' })).toBeDisabled();
    await act(async () => finish('data:image/jpeg;base64,C'));
  });

  it.each([
    ['its message', new Error('Изображение слишком большое после сжатия'), 'Изображение слишком большое после сжатия'],
    ['the fixed text without one', 'nope', 'Не удалось обработать изображение'],
  ])('a failed crop shows %s and leaves the dialog open to try again', async (_name, failure, text) => {
    const cropToDataUrl = vi.fn(async () => Promise.reject(failure));
    const { props } = setup({ cropToDataUrl });
    report();
    await act(async () => fireEvent.click(apply()));
    expect(screen.getByRole('alert')).toHaveTextContent(text);
    expect(apply()).toHaveTextContent('Применить');
    expect(apply()).toBeEnabled();
    expect(props.onConfirm).not.toHaveBeenCalled();
  });

  it('a failing owner shows its failure too', async () => {
    setup({ onConfirm: vi.fn(async () => Promise.reject(new Error('HTTP 500'))) });
    report();
    await act(async () => fireEvent.click(apply()));
    expect(screen.getByRole('alert')).toHaveTextContent('HTTP 500');
  });

  it('cancels by "Отмена", the close button and the surroundings, not by a click inside', () => {
    const { props } = setup();
    fireEvent.click(screen.getByRole('dialog'));
    expect(props.onCancel).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Отмена' }));
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    fireEvent.click(screen.getByRole('presentation'));
    expect(props.onCancel).toHaveBeenCalledTimes(3);
  });

  it('the close button and the surroundings work while busy', () => {
    const { props } = setup({ cropToDataUrl: () => new Promise<string>(() => undefined) });
    report();
    fireEvent.click(apply());
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    fireEvent.click(screen.getByRole('presentation'));
    expect(props.onCancel).toHaveBeenCalledTimes(2);
  });

  it('the slider sets the zoom from 1 to 3 in steps of 0.01', () => {
    setup();
    const slider = screen.getByLabelText('Масштаб');
    expect(slider).toHaveAttribute('min', '1');
    expect(slider).toHaveAttribute('max', '3');
    expect(slider).toHaveAttribute('step', '0.01');
    fireEvent.change(slider, { target: { value: '2.5' } });
    expect(screen.getByTestId('cropper').dataset.zoom).toBe('2.5');
  });

  it('opening again starts at zoom 1 without a crop area, busy or error', async () => {
    const props = {
      title: 'Обрезка аватара',
      imageSrc: 'data:image/png;base64,AAAA',
      aspect: 1,
      cropToDataUrl: vi.fn(async () => Promise.reject(new Error('boom'))),
      onConfirm: vi.fn(),
      onCancel: vi.fn(),
    };
    const { rerender } = render(<ImageCropModal open {...props} />);
    fireEvent.change(screen.getByLabelText('Масштаб'), { target: { value: '2' } });
    report();
    await act(async () => fireEvent.click(apply()));
    expect(screen.getByRole('alert')).toBeInTheDocument();
    rerender(<ImageCropModal open={false} {...props} />);
    rerender(<ImageCropModal open {...props} />);
    expect(screen.getByTestId('cropper').dataset.zoom).toBe('1');
    expect(screen.queryByRole('alert')).toBeNull();
    expect(apply()).toBeDisabled();
    // A new picture while open starts over as well.
    report();
    rerender(<ImageCropModal open {...props} imageSrc="data:image/png;base64,CCCC" />);
    expect(apply()).toBeDisabled();
  });
});
