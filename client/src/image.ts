// Images held by the shell (for menu item and tray icons), made from raw RGBA pixels.

import { Resource, invoke, toBytes } from './core.js'
import { toPhysicalSize, type PhysicalSize } from './window.js'

/** Pixel data: an `ArrayBuffer`, a typed array, or an array of byte values. */
export type ImageBytes = ArrayBuffer | ArrayBufferView | number[]

// Argument shaping of the image commands, in one place. Bytes inside an argument object
// travel as an array of numbers.
function byteArray(bytes: ImageBytes): number[] {
  return Array.from(toBytes(bytes))
}

const commands = {
  new: (rgba: ImageBytes, width: number, height: number) =>
    ['plugin:image|new', { rgba: byteArray(rgba), width, height }] as const,
  fromBytes: (bytes: ImageBytes) => ['plugin:image|from_bytes', { bytes: byteArray(bytes) }] as const,
  fromPath: (path: string) => ['plugin:image|from_path', { path }] as const,
  rgba: (rid: number) => ['plugin:image|rgba', { rid }] as const,
  size: (rid: number) => ['plugin:image|size', { rid }] as const,
}

/** An image in the shell's resource table; `close` frees it. */
export class Image extends Resource {
  /** Makes an image of `width` x `height` pixels from RGBA bytes (4 per pixel, row by row). */
  static async new(rgba: ImageBytes, width: number, height: number): Promise<Image> {
    const [cmd, args] = commands.new(rgba, width, height)
    return new Image(await invoke<number>(cmd, args))
  }

  /** Decodes an encoded image. This build does not decode images: the shell always rejects. */
  static async fromBytes(bytes: ImageBytes): Promise<Image> {
    const [cmd, args] = commands.fromBytes(bytes)
    return new Image(await invoke<number>(cmd, args))
  }

  /** Decodes an image file. This build does not decode images: the shell always rejects. */
  static async fromPath(path: string): Promise<Image> {
    const [cmd, args] = commands.fromPath(path)
    return new Image(await invoke<number>(cmd, args))
  }

  /** The pixels as RGBA bytes. */
  async rgba(): Promise<Uint8Array> {
    const [cmd, args] = commands.rgba(this.rid)
    return toBytes(await invoke<unknown>(cmd, args))
  }

  /** The size in pixels. */
  async size(): Promise<PhysicalSize> {
    const [cmd, args] = commands.size(this.rid)
    return toPhysicalSize(await invoke(cmd, args))
  }
}

/** @internal An icon argument: the image's resource identifier. */
export function imageArgument(image: Image | null | undefined): number | null {
  return image ? image.rid : null
}
