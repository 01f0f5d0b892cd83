import { describe, expect, it } from "vitest";
import { ALREADY_FINALIZED, DictationRecorder, MAX_DICTATION_BYTES, NO_SAMPLES, recordingName, UNSUPPORTED_RATE } from "./DictationRecorder";

/** The header fields of a WAV file, as the transcription reads them. */
function header(bytes: Uint8Array) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const text = (offset: number) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  return {
    riff: text(0),
    riffSize: view.getUint32(4, true),
    wave: text(8),
    fmt: text(12),
    fmtSize: view.getUint32(16, true),
    format: view.getUint16(20, true),
    channels: view.getUint16(22, true),
    rate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bits: view.getUint16(34, true),
    data: text(36),
    dataSize: view.getUint32(40, true),
  };
}
const samples = (bytes: Uint8Array) => {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return Array.from({ length: (bytes.length - 44) / 2 }, (_, i) => view.getInt16(44 + 2 * i, true));
};

describe("DictationRecorder", () => {
  it("fills up after 60 s at 48 kHz with a file of exactly the accepted layout", () => {
    const recorder = new DictationRecorder(48000);
    const block = new Float32Array(4096).fill(0.25);
    let full = false;
    let pushed = 0;
    while (!full) {
      full = recorder.push(block);
      pushed += block.length;
    }
    expect(pushed).toBeGreaterThanOrEqual(2_880_000);
    expect(recorder.seconds).toBe(60);
    const wav = recorder.finish();
    expect(wav.length).toBe(MAX_DICTATION_BYTES);
    expect(header(wav)).toEqual({
      riff: "RIFF",
      riffSize: 36 + 1_920_000,
      wave: "WAVE",
      fmt: "fmt ",
      fmtSize: 16,
      format: 1,
      channels: 1,
      rate: 16000,
      byteRate: 32000,
      blockAlign: 2,
      bits: 16,
      data: "data",
      dataSize: 1_920_000,
    });
    expect(samples(wav).slice(0, 3)).toEqual([8192, 8192, 8192]);
  });

  it("makes each output sample the mean of one output period, splitting straddling samples", () => {
    const cases: Array<{ rate: number; input: number[]; expected: number[] }> = [
      // Three input samples per output sample.
      { rate: 48000, input: [0.3, 0.6, 0.9, -0.3, -0.6, -0.9], expected: [19660, -19661] },
      // 2.5 input samples per output sample: the third sample is split half and half.
      { rate: 40000, input: [1, 1, 0, -1, -1], expected: [26214, -26214] },
      // Full scale both ways, and a sample that is not a number counted as silence.
      { rate: 16000, input: [1, -1, Number.NaN, 2, -Infinity], expected: [32767, -32768, 0, 32767, 0] },
    ];
    for (const { rate, input, expected } of cases) {
      const recorder = new DictationRecorder(rate);
      recorder.push(Float32Array.from(input));
      expect(samples(recorder.finish()), `${rate} Hz`).toEqual(expected);
    }
  });

  it("gives the same file whatever the blocks the capture hands it, an output period straddling two blocks included", () => {
    const signal = (rate: number, seconds: number) =>
      Float32Array.from({ length: rate * seconds }, (_, i) => (i % 997 === 0 ? Number.NaN : ((i * 7919) % 2001) / 1000 - 1));
    const record = (rate: number, input: Float32Array, sizes: number[]) => {
      const recorder = new DictationRecorder(rate);
      const answers: boolean[] = [];
      for (let at = 0, k = 0; at < input.length; k += 1) {
        const size = sizes[k % sizes.length];
        answers.push(recorder.push(input.subarray(at, at + size)));
        at += size;
      }
      return { wav: recorder.finish(), answers };
    };
    // The first byte where two files differ, or -1.
    const firstDifference = (a: Uint8Array, b: Uint8Array) =>
      a.length !== b.length ? Math.min(a.length, b.length) : a.findIndex((byte, i) => byte !== b[i]);
    for (const rate of [48000, 44100, 40000, 22050]) {
      const input = signal(rate, 2);
      const whole = record(rate, input, [input.length]).wav;
      for (const sizes of [[4096], [1, 7, 4093, 3], [2]]) {
        const split = record(rate, input, sizes);
        expect(split.answers.includes(true), `${rate} Hz in blocks of ${sizes}`).toBe(false);
        expect(firstDifference(split.wav, whole), `${rate} Hz in blocks of ${sizes}`).toBe(-1);
      }
    }
    // 61 s at 22.05 kHz in blocks of 1,000 and 3: the minute's last sample, 1,323,000, lies in
    // block 2,638 (1,319 pairs of blocks hold 1,322,957 samples), which answers true as every
    // later one does, and the file is the minute's, whatever came after it.
    const minute = signal(22050, 61);
    const filled = record(22050, minute, [1000, 3]);
    expect(filled.answers.indexOf(true)).toBe(2638);
    expect(filled.answers.slice(2638).every(Boolean)).toBe(true);
    expect(filled.wav.length).toBe(MAX_DICTATION_BYTES);
    expect(firstDifference(filled.wav, record(22050, minute.subarray(0, 22050 * 60), [22050 * 60]).wav)).toBe(-1);
  });

  it("writes 960,000 samples from 60 s at 44.1 kHz", () => {
    const recorder = new DictationRecorder(44100);
    const block = new Float32Array(44100);
    for (let second = 0; second < 60; second += 1) recorder.push(block);
    expect(recorder.full).toBe(true);
    expect(recorder.finish().length).toBe(44 + 2 * 960_000);
  });

  it("refuses a rate outside 16 to 192 kHz, an empty recording and use after the end", () => {
    for (const rate of [8000, 15999, 192001, 44100.5]) expect(() => new DictationRecorder(rate), String(rate)).toThrow(UNSUPPORTED_RATE);
    const empty = new DictationRecorder(48000);
    empty.push(new Float32Array(2));
    expect(() => empty.finish()).toThrow(NO_SAMPLES);
    expect(() => empty.finish()).toThrow(ALREADY_FINALIZED);
    expect(() => empty.push(new Float32Array(3))).toThrow(ALREADY_FINALIZED);
  });

  it("names a recording by its time in UTC with colons and dots made dashes", () => {
    expect(recordingName(new Date(Date.UTC(2026, 11, 14, 7, 5, 9, 42)))).toBe("KAVRO-voz-2026-12-14T07-05-09-042Z.wav");
  });
});
