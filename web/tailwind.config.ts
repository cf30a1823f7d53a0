import type { Config } from 'tailwindcss';

export default {
  content: [
    './index.html',
    './main.tsx',
    './{api,store,shell,frame,hub,messenger,updates}/**/*.{ts,tsx}',
    '!./**/*.test.{ts,tsx}',
  ],
  theme: {
    extend: {
      colors: {
        'nimbo-border': 'rgb(255 255 255 / 0.09)',
      },
    },
  },
  plugins: [],
} satisfies Config;
