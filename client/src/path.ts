// Path utilities computed by the shell, the platform's well-known folders, and the
// separators of the platform's paths.

import { invoke, shellInternals } from './core.js'

/** The well-known folders a path can be resolved against. */
export const BaseDirectory = {
  Audio: 1,
  Cache: 2,
  Config: 3,
  Data: 4,
  LocalData: 5,
  Document: 6,
  Download: 7,
  Picture: 8,
  Public: 9,
  Video: 10,
  Resource: 11,
  Temp: 12,
  AppConfig: 13,
  AppData: 14,
  AppLocalData: 15,
  AppCache: 16,
  AppLog: 17,
  Desktop: 18,
  Executable: 19,
  Font: 20,
  Home: 21,
  Runtime: 22,
  Template: 23,
} as const

export type BaseDirectory = (typeof BaseDirectory)[keyof typeof BaseDirectory]

// Argument shaping of the path commands, in one place.
const commands = {
  resolveDirectory: (directory: BaseDirectory, path: string | undefined) =>
    ['plugin:path|resolve_directory', path === undefined ? { directory } : { directory, path }] as const,
  resolve: (paths: string[]) => ['plugin:path|resolve', { paths }] as const,
  normalize: (path: string) => ['plugin:path|normalize', { path }] as const,
  join: (paths: string[]) => ['plugin:path|join', { paths }] as const,
  dirname: (path: string) => ['plugin:path|dirname', { path }] as const,
  extname: (path: string) => ['plugin:path|extname', { path }] as const,
  basename: (path: string, ext: string | undefined) =>
    ['plugin:path|basename', ext === undefined ? { path } : { path, ext }] as const,
  isAbsolute: (path: string) => ['plugin:path|is_absolute', { path }] as const,
}

/** The absolute path of a well-known folder, joined with `path` when given. */
export function resolveDirectory(directory: BaseDirectory, path?: string): Promise<string> {
  const [cmd, args] = commands.resolveDirectory(directory, path)
  return invoke<string>(cmd, args)
}

/** Resolves a sequence of paths into one absolute path, the way a shell's `cd` would. */
export function resolve(...paths: string[]): Promise<string> {
  const [cmd, args] = commands.resolve(paths)
  return invoke<string>(cmd, args)
}

/** Collapses "." and ".." segments and repeated separators. */
export function normalize(path: string): Promise<string> {
  const [cmd, args] = commands.normalize(path)
  return invoke<string>(cmd, args)
}

/** Joins segments with the platform's separator and normalizes the result. */
export function join(...paths: string[]): Promise<string> {
  const [cmd, args] = commands.join(paths)
  return invoke<string>(cmd, args)
}

export function dirname(path: string): Promise<string> {
  const [cmd, args] = commands.dirname(path)
  return invoke<string>(cmd, args)
}

/** The extension from its dot (".md" for "notes.md"); "" for none or a leading dot only (".profile"). */
export function extname(path: string): Promise<string> {
  const [cmd, args] = commands.extname(path)
  return invoke<string>(cmd, args)
}

/** The last segment, without `ext` when it ends with it. */
export function basename(path: string, ext?: string): Promise<string> {
  const [cmd, args] = commands.basename(path, ext)
  return invoke<string>(cmd, args)
}

export function isAbsolute(path: string): Promise<boolean> {
  const [cmd, args] = commands.isAbsolute(path)
  return invoke<boolean>(cmd, args)
}

/** The platform's path separator ("/"). Throws `NotInShellError` outside the shell. */
export function sep(): string {
  return pathConstants().sep
}

/** The platform's separator of path lists (":"). Throws `NotInShellError` outside the shell. */
export function delimiter(): string {
  return pathConstants().delimiter
}

function pathConstants(): { sep: string; delimiter: string } {
  const constants = shellInternals().plugins?.path
  if (!constants) throw new Error('The shell did not publish the path separators')
  return constants
}

const dir = (directory: BaseDirectory) => () => resolveDirectory(directory)

export const audioDir = dir(BaseDirectory.Audio)
export const cacheDir = dir(BaseDirectory.Cache)
export const configDir = dir(BaseDirectory.Config)
export const dataDir = dir(BaseDirectory.Data)
export const localDataDir = dir(BaseDirectory.LocalData)
export const documentDir = dir(BaseDirectory.Document)
export const downloadDir = dir(BaseDirectory.Download)
export const pictureDir = dir(BaseDirectory.Picture)
export const publicDir = dir(BaseDirectory.Public)
export const videoDir = dir(BaseDirectory.Video)
export const resourceDir = dir(BaseDirectory.Resource)
export const tempDir = dir(BaseDirectory.Temp)
export const appConfigDir = dir(BaseDirectory.AppConfig)
export const appDataDir = dir(BaseDirectory.AppData)
export const appLocalDataDir = dir(BaseDirectory.AppLocalData)
export const appCacheDir = dir(BaseDirectory.AppCache)
export const appLogDir = dir(BaseDirectory.AppLog)
export const desktopDir = dir(BaseDirectory.Desktop)
export const executableDir = dir(BaseDirectory.Executable)
export const fontDir = dir(BaseDirectory.Font)
export const homeDir = dir(BaseDirectory.Home)
export const runtimeDir = dir(BaseDirectory.Runtime)
export const templateDir = dir(BaseDirectory.Template)
