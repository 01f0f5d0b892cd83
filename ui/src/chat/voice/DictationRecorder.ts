// The dictation recorder: captured audio, block by block, resampled to 16 kHz mono by plain
// means over each output period and written as signed 16-bit samples into one WAV buffer that is
// allocated whole at the start. The file is the exact layout the transcription accepts.
export const DICTATION_RATE = 16000;
export const MAX_DICTATION_SECONDS = 60;
export const MAX_DICTATION_FRAMES = DICTATION_RATE * MAX_DICTATION_SECONDS;
export const WAV_HEADER_BYTES = 44;
export const MAX_DICTATION_BYTES = WAV_HEADER_BYTES + 2 * MAX_DICTATION_FRAMES;

export const UNSUPPORTED_RATE = "Unsupported capture sample rate";
export const ALREADY_FINALIZED = "Recording already finalized";
export const NO_SAMPLES = "No captured samples";

const EPSILON = 1e-9;

/** Whether this machine keeps a 16-bit value's low byte first, as the WAV file does. */
const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

/** One output period's mean, clamped and written as a signed 16-bit value. */
function sampleValue(mean: number): number {
  const y = Math.max(-1, Math.min(1, mean));
  return Math.floor((y < 0 ? y * 32768 : y * 32767) + 0.5);
}

export class DictationRecorder {
  readonly sourceRate: number;
  readonly ratio: number;
  private readonly bytes = new Uint8Array(MAX_DICTATION_BYTES);
  private readonly view = new DataView(this.bytes.buffer);
  /** The samples, written in the machine's own byte order (the file's on a little-endian one). */
  private readonly pcm = new Int16Array(this.bytes.buffer, WAV_HEADER_BYTES, MAX_DICTATION_FRAMES);
  private inputFrames = 0;
  private frames = 0;
  private weight = 0;
  private sum = 0;
  private finished = false;

  constructor(sourceRate: number) {
    if (!Number.isInteger(sourceRate) || sourceRate < 16000 || sourceRate > 192000) throw new Error(UNSUPPORTED_RATE);
    this.sourceRate = sourceRate;
    this.ratio = sourceRate / DICTATION_RATE;
  }

  get full(): boolean {
    return this.inputFrames >= this.sourceRate * MAX_DICTATION_SECONDS || this.frames >= MAX_DICTATION_FRAMES;
  }

  get seconds(): number {
    return this.frames / DICTATION_RATE;
  }

  /** Consumes one block of samples; true once the recording is full. */
  push(block: ArrayLike<number>): boolean {
    if (this.finished) throw new Error(ALREADY_FINALIZED);
    // The running state lives in locals for the block and is put back at its end, and each sample
    // is stored into a typed array: read and written through `this` and the `full` getter several
    // times for each of the 2.88 million samples of a minute at 48 kHz, and stored through the
    // DataView, they took a quarter to a third of the recorder's time in the window's web view. The
    // arithmetic and its order are those of one sample at a time, so the file is the same to the byte.
    const ratio = this.ratio;
    const inputLimit = this.sourceRate * MAX_DICTATION_SECONDS;
    const pcm = this.pcm;
    const length = block.length;
    let inputFrames = this.inputFrames;
    let frames = this.frames;
    let weight = this.weight;
    let sum = this.sum;
    for (let i = 0; i < length && inputFrames < inputLimit && frames < MAX_DICTATION_FRAMES; i += 1) {
      const raw = block[i];
      const sample = Number.isFinite(raw) ? Math.max(-1, Math.min(1, raw)) : 0;
      let left = 1;
      while (left > EPSILON && frames < MAX_DICTATION_FRAMES) {
        const take = Math.min(left, ratio - weight);
        sum += sample * take;
        weight += take;
        left -= take;
        if (weight >= ratio - EPSILON) {
          pcm[frames] = sampleValue(sum / ratio);
          frames += 1;
          weight = 0;
          sum = 0;
        }
      }
      inputFrames += 1;
    }
    this.inputFrames = inputFrames;
    this.frames = frames;
    this.weight = weight;
    this.sum = sum;
    return this.full;
  }

  /** The WAV file: its header and the samples written, as a view of the one buffer. */
  finish(): Uint8Array {
    if (this.finished) throw new Error(ALREADY_FINALIZED);
    this.finished = true;
    if (this.frames === 0) throw new Error(NO_SAMPLES);
    if (!LITTLE_ENDIAN) {
      for (let i = 0; i < this.frames; i += 1) this.view.setInt16(WAV_HEADER_BYTES + 2 * i, this.pcm[i], true);
    }
    const data = 2 * this.frames;
    const text = (offset: number, value: string) => {
      for (let i = 0; i < value.length; i += 1) this.view.setUint8(offset + i, value.charCodeAt(i));
    };
    text(0, "RIFF");
    this.view.setUint32(4, 36 + data, true);
    text(8, "WAVE");
    text(12, "fmt ");
    this.view.setUint32(16, 16, true);
    this.view.setUint16(20, 1, true);
    this.view.setUint16(22, 1, true);
    this.view.setUint32(24, DICTATION_RATE, true);
    this.view.setUint32(28, DICTATION_RATE * 2, true);
    this.view.setUint16(32, 2, true);
    this.view.setUint16(34, 16, true);
    text(36, "data");
    this.view.setUint32(40, data, true);
    return this.bytes.subarray(0, WAV_HEADER_BYTES + data);
  }
}

/** The name of a finished recording: its UTC time with ":" and "." made "-". */
export function recordingName(now = new Date()): string {
  return `KAVRO-voz-${now.toISOString().replace(/[:.]/g, "-")}.wav`;
}
