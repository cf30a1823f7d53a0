import type { Config } from 'tailwindcss';

export default {
  // Markup lives in .tsx files; plain .ts modules are left out so that words
  // such as the status "invisible" do not turn into utilities.
  content: [
    './index.html',
    './main.tsx',
    './{api,store,shell,auth,shared,frame,hub,messenger,updates}/**/*.tsx',
    '!./**/*.test.tsx',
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
