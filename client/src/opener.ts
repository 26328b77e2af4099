// Handing links and files to the user's other applications.

import { invoke } from './core.js'

// Argument shaping of the opener, in one place.
const commands = {
  openUrl: (url: string, openWith: string | undefined) =>
    ['plugin:opener|open_url', openWith === undefined ? { url } : { url, with: openWith }] as const,
  revealItemInDir: (paths: string[]) => ['plugin:opener|reveal_item_in_dir', { paths }] as const,
}

/**
 * Opens a URL in the user's default browser, mail client or other handler. The shell's
 * scope admits "http://", "https://", "mailto:" and "tel:" addresses exactly as written;
 * anything else is refused with "Not allowed to open url {url}". `openWith` names an
 * application (no scope entry of this shell allows one).
 */
export async function openUrl(url: string | URL, openWith?: string): Promise<void> {
  const [cmd, args] = commands.openUrl(String(url), openWith)
  await invoke<null>(cmd, args)
}

/** Shows one or more files selected in the file manager. Every path must exist. */
export async function revealItemInDir(paths: string | string[]): Promise<void> {
  const [cmd, args] = commands.revealItemInDir(typeof paths === 'string' ? [paths] : [...paths])
  await invoke<null>(cmd, args)
}
