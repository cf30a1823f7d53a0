// The profile's two pictures, each picked the one way (a file, checked and
// read, then cropped): what tells them apart is this table.

import {
  AVATAR_CROP_ASPECT,
  BANNER_CROP_ASPECT,
  cropAvatarToDataUrl,
  cropBannerToDataUrl,
  type CropArea,
} from '../image/imageTools';

export type Picture = 'avatar' | 'banner';

export interface PictureRules {
  /** The picker's text, and its text while a save is under way. */
  label: string;
  busyLabel: string;
  labelClassName: string;
  /** The text shown when the picked file cannot be read, unless the failure has its own. */
  readFailure: string;
  cropTitle: string;
  cropAspect: number;
  cropShape: 'rect' | 'round';
  wideCrop: boolean;
  /** The crop encoded within the picture's size limits. */
  crop: (source: string, area: CropArea) => Promise<string>;
}

export const PICTURES: Record<Picture, PictureRules> = {
  avatar: {
    label: 'Изменить фото',
    busyLabel: 'Загрузка…',
    labelClassName: 'hub-hero-avatar-btn',
    readFailure: 'Не удалось прочитать фото',
    cropTitle: 'Обрезка аватара',
    cropAspect: AVATAR_CROP_ASPECT,
    cropShape: 'round',
    wideCrop: false,
    crop: cropAvatarToDataUrl,
  },
  banner: {
    label: 'Загрузить изображение',
    busyLabel: 'Загрузить изображение',
    labelClassName: 'hub-modal-label hub-modal-label--file',
    readFailure: 'Не удалось обработать баннер',
    cropTitle: 'Обрезка баннера',
    cropAspect: BANNER_CROP_ASPECT,
    cropShape: 'rect',
    wideCrop: true,
    crop: cropBannerToDataUrl,
  },
};
