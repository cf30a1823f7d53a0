import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { PictureCropDialog } from './PicturePicker';
import type { Picture } from './pictures';

vi.mock('../image/imageTools', async (original) => ({
  ...(await original<typeof import('../image/imageTools')>()),
  cropAvatarToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,AVATAR'),
  cropBannerToDataUrl: vi.fn(async () => 'data:image/jpeg;base64,BANNER'),
}));
vi.mock('react-easy-crop', () => ({
  default: (props: { aspect: number; cropShape: string; onCropComplete: (a: unknown, p: unknown) => void }) => (
    <button type="button" data-aspect={props.aspect} data-shape={props.cropShape} onClick={() => props.onCropComplete({}, { x: 0, y: 0, width: 10, height: 10 })}>
      place frame
    </button>
  ),
}));

describe('PictureCropDialog', () => {
  it('shows nothing while no picture is picked', () => {
    const { container } = render(<PictureCropDialog request={null} onConfirm={vi.fn()} onCancel={vi.fn()} />);
    expect(container).toBeEmptyDOMElement();
  });

  it.each<[Picture, string, string, string, boolean, string]>([
    ['avatar', 'Обрезка аватара', '1', 'round', false, 'data:image/jpeg;base64,AVATAR'],
    ['banner', 'Обрезка баннера', '3', 'rect', true, 'data:image/jpeg;base64,BANNER'],
  ])('the %s: its title, frame and limits', async (target, title, aspect, shape, wide, cropped) => {
    const onConfirm = vi.fn();
    render(<PictureCropDialog request={{ target, imageSrc: 'data:image/png;base64,A' }} onConfirm={onConfirm} onCancel={vi.fn()} />);
    const dialog = screen.getByRole('dialog', { name: title });
    expect(dialog.classList.contains('hub-modal--wide')).toBe(wide);
    const frame = screen.getByText('place frame');
    expect(frame).toHaveAttribute('data-aspect', aspect);
    expect(frame).toHaveAttribute('data-shape', shape);
    fireEvent.click(frame);
    fireEvent.click(screen.getByRole('button', { name: 'Применить' }));
    await waitFor(() => expect(onConfirm).toHaveBeenCalledWith(cropped));
  });
});
