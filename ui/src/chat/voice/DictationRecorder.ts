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

export class DictationRecorder {
  readonly sourceRate: number;
  readonly ratio: number;
  private readonly bytes = new Uint8Array(MAX_DICTATION_BYTES);
  private readonly view = new DataView(this.bytes.buffer);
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
    for (let i = 0; i < block.length && !this.full; i += 1) {
      const raw = block[i];
      const sample = Number.isFinite(raw) ? Math.max(-1, Math.min(1, raw)) : 0;
      let left = 1;
      while (left > EPSILON && !this.full) {
        const take = Math.min(left, this.ratio - this.weight);
        this.sum += sample * take;
        this.weight += take;
        left -= take;
        if (this.weight >= this.ratio - EPSILON) this.writeSample();
      }
      this.inputFrames += 1;
    }
    return this.full;
  }

  private writeSample(): void {
    const y = Math.max(-1, Math.min(1, this.sum / this.ratio));
    const value = Math.floor((y < 0 ? y * 32768 : y * 32767) + 0.5);
    this.view.setInt16(WAV_HEADER_BYTES + 2 * this.frames, value, true);
    this.frames += 1;
    this.weight = 0;
    this.sum = 0;
  }

  /** The WAV file: its header and the samples written, as a view of the one buffer. */
  finish(): Uint8Array {
    if (this.finished) throw new Error(ALREADY_FINALIZED);
    this.finished = true;
    if (this.frames === 0) throw new Error(NO_SAMPLES);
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
