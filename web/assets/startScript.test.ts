// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { voiceRoomModulesAtStart, type BuiltFile } from './startScript';

const LIVEKIT = '/w/node_modules/livekit-client/dist/livekit-client.esm.mjs';
const COMPONENTS = '/w/node_modules/@livekit/components-react/dist/index.mjs';
const REACT = '/w/node_modules/react/index.js';

const chunk = (fileName: string, moduleIds: string[], extra: Partial<BuiltFile> = {}): BuiltFile => ({
  type: 'chunk',
  fileName,
  moduleIds,
  imports: [],
  ...extra,
});

const bundleOf = (...files: BuiltFile[]) => Object.fromEntries(files.map((f) => [f.fileName, f]));

describe('voiceRoomModulesAtStart', () => {
  it.each([
    [
      'the library only in a file that is imported dynamically',
      bundleOf(chunk('index.js', [REACT, '/w/web/main.tsx'], { isEntry: true }), chunk('VoiceChannelView.js', [LIVEKIT, COMPONENTS])),
      [],
    ],
    ['the library in the entry script', bundleOf(chunk('index.js', [REACT, LIVEKIT], { isEntry: true })), [LIVEKIT]],
    [
      'the library in a file that the entry imports statically, through another',
      bundleOf(
        chunk('index.js', [REACT], { isEntry: true, imports: ['a.js'] }),
        chunk('a.js', [], { imports: ['b.js'] }),
        chunk('b.js', [COMPONENTS], { imports: ['index.js'] }),
      ),
      [COMPONENTS],
    ],
    [
      'a style sheet or another file beside the scripts',
      bundleOf(chunk('index.js', [REACT], { isEntry: true }), { type: 'asset', fileName: 'index.css' }),
      [],
    ],
  ])('%s', (_name, bundle, expected) => {
    expect(voiceRoomModulesAtStart(bundle)).toEqual(expected);
  });
});
