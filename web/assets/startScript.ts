import type { Plugin as VitePlugin } from 'vite';

// What the page runs at every start is its entry script and the files that
// script imports statically. The voice room's media library is large and only
// a voice channel needs it: it comes with the voice view's own file, which the
// messenger imports when a voice channel is first opened.

/** The packages that only the voice room uses. */
const VOICE_ROOM_PACKAGES = ['livekit-client', '@livekit/components-react'] as const;

/** What the check reads of one output file of the build. */
export interface BuiltFile {
  type: string;
  fileName: string;
  isEntry?: boolean;
  /** Files imported statically (dynamic imports are not listed here). */
  imports?: readonly string[];
  moduleIds?: readonly string[];
}

const isVoiceRoomModule = (id: string) => VOICE_ROOM_PACKAGES.some((name) => id.includes(`/node_modules/${name}/`));

/** The modules of the voice room's packages that a start of the page would load. */
export function voiceRoomModulesAtStart(bundle: Record<string, BuiltFile>): string[] {
  const chunks = new Map(
    Object.values(bundle)
      .filter((file) => file.type === 'chunk')
      .map((chunk) => [chunk.fileName, chunk]),
  );
  const loaded = new Set<string>();
  const next = [...chunks.values()].filter((chunk) => chunk.isEntry).map((chunk) => chunk.fileName);
  while (next.length > 0) {
    const name = next.pop()!;
    if (loaded.has(name)) continue;
    loaded.add(name);
    next.push(...(chunks.get(name)?.imports ?? []));
  }
  return [...loaded].flatMap((name) => (chunks.get(name)?.moduleIds ?? []).filter(isVoiceRoomModule));
}

/** Vite: the build fails when the start script would carry the voice room's media library. */
export function startScriptCheck(): VitePlugin {
  return {
    name: 'nimbo-start-script',
    apply: 'build',
    generateBundle(_options, bundle) {
      const carried = voiceRoomModulesAtStart(bundle as unknown as Record<string, BuiltFile>);
      if (carried.length > 0) {
        this.error(
          `the start script carries the voice room's media library (${carried.length} modules, ` +
            `${carried[0]} among them): import the voice view through the messenger's lazy import only`,
        );
      }
    },
  };
}
