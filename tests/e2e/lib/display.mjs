// A display of our own: Xvfb on a display number it picks itself (-displayfd),
// with openbox as the window manager, and the X tools that look at windows
// from outside the program (xdotool, xprop, xwininfo, ImageMagick's import).
import { start, stop, run, until, within } from './proc.mjs';
import { scaled } from './scale.mjs';

export const SCREEN = { width: 1600, height: 1000 };

export class Display {
  static async open() {
    const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`,
      '-nolisten', 'tcp', '-noreset'], { name: 'Xvfb', stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let stderr = '';
    xvfb.child.stderr.on('data', (d) => { stderr += d; });
    const number = await within(scaled(15000), new Promise((resolve, reject) => {
      let text = '';
      xvfb.child.stdio[3].on('data', (d) => {
        text += d;
        if (text.includes('\n')) resolve(text.trim());
      });
      xvfb.exited.then((r) => reject(new Error(`Xvfb ended (${r.error ? r.error.message : JSON.stringify(r)}): ${stderr.trim()}`)));
    }), 'Xvfb display number').catch(async (e) => { await stop(xvfb); throw e; });
    const display = new Display(`:${number}`, xvfb);
    try {
      display.wm = start('openbox', ['--sm-disable'], { name: 'openbox', env: display.env(), stdio: 'ignore' });
      // openbox is ready once it has claimed the screen as its window manager.
      await until('openbox running', async () => {
        const r = await display.x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK']);
        return r.code === 0 && /window id/.test(r.stdout);
      }, { timeout: scaled(15000) });
    } catch (e) {
      await display.close();
      throw e;
    }
    return display;
  }

  constructor(name, xvfb) {
    this.name = name;
    this.xvfb = xvfb;
    this.wm = null;
  }

  // The environment for anything that draws on or reads this display.
  env(extra = {}) {
    const env = { ...process.env, ...extra, DISPLAY: this.name };
    delete env.WAYLAND_DISPLAY;
    return env;
  }

  x(tool, args) {
    return run(tool, args, { env: this.env(), timeout: scaled(10000) });
  }

  // The visible top-level windows whose title is exactly `title`.
  async windowsNamed(title) {
    const r = await this.x('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`]);
    return r.code === 0 ? r.stdout.split(/\s+/).filter(Boolean) : [];
  }

  async waitForWindow(title, timeout = scaled(15000)) {
    return until(`a visible window "${title}"`, async () => (await this.windowsNamed(title))[0], { timeout, every: 200 });
  }

  // What the window manager and the X server know about one window.
  async describe(id) {
    const [props, info] = await Promise.all([
      this.x('xprop', ['-id', id, 'WM_NAME', '_NET_WM_NAME', 'WM_NORMAL_HINTS', '_MOTIF_WM_HINTS',
        '_NET_FRAME_EXTENTS', '_NET_WM_PID', '_NET_WM_STATE']),
      this.x('xwininfo', ['-id', id]),
    ]);
    const text = props.stdout;
    const quoted = (key) => {
      const m = text.match(new RegExp(`^${key}\\([^)]*\\) = "(.*)"$`, 'm'));
      return m ? m[1] : null;
    };
    const numbers = (key) => {
      const m = text.match(new RegExp(`^${key}\\([^)]*\\) = (.*)$`, 'm'));
      return m ? m[1].split(',').map((v) => Number(v.trim())) : null;
    };
    const min = text.match(/program specified minimum size: (\d+) by (\d+)/);
    const num = (re) => { const m = info.stdout.match(re); return m ? Number(m[1]) : null; };
    const motif = numbers('_MOTIF_WM_HINTS');
    return {
      id,
      wmName: quoted('WM_NAME'),
      netWmName: quoted('_NET_WM_NAME'),
      minSize: min ? { width: Number(min[1]), height: Number(min[2]) } : null,
      // flags, functions, decorations, input mode, status; bit 2 of flags says
      // that the decorations field holds.
      motif,
      decorationsOff: motif ? (motif[0] & 2) !== 0 && motif[2] === 0 : null,
      frameExtents: numbers('_NET_FRAME_EXTENTS'),
      pid: numbers('_NET_WM_PID')?.[0] ?? null,
      state: (text.match(/^_NET_WM_STATE\([^)]*\) = (.*)$/m) || [])[1] || '',
      width: num(/^\s*Width: (\d+)/m),
      height: num(/^\s*Height: (\d+)/m),
      x: num(/^\s*Absolute upper-left X:\s+(-?\d+)/m),
      y: num(/^\s*Absolute upper-left Y:\s+(-?\d+)/m),
      mapState: (info.stdout.match(/Map State: (\w+)/) || [])[1] || null,
      raw: `${text}\n${info.stdout}`,
    };
  }

  // A capture of the whole screen, as a person in front of it would see it.
  async capture(path) {
    const r = await this.x('import', ['-window', 'root', path]);
    if (r.code !== 0) throw new Error(`import -window root failed: ${r.stderr.trim()}`);
    return path;
  }

  async close() {
    await stop(this.wm, 1500);
    await stop(this.xvfb, 1500);
  }
}
