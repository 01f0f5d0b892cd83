// Reads OpenAI-compatible event streams from the loopback fake with eventsource-parser, parsing
// each event's JSON and collecting the delta texts, as a Node or Electron assistant would.
// First reads `count` streams to warm up (Node's start, the loading of the modules and the
// compiler's warm-up are not counted) and prints "ready"; then, for every line read from its
// standard input, reads `count` more, times only those and prints {"seconds": S, "bytes": B}.
// So the benchmark can time KAVRO and Node turn about, at the same moments of the machine's load.
import { createParser } from "eventsource-parser";
import { createInterface } from "node:readline";

const [port, count] = [Number(process.argv[2]), Number(process.argv[3])];
const url = `http://127.0.0.1:${port}/openai/v1/chat/completions`;

// Reads one stream whole; the number of bytes it held.
async function readStream() {
  const response = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ model: "openai/gpt-oss-20b" }),
  });
  let answer = "";
  let done = false;
  const parser = createParser({
    onEvent(event) {
      if (event.data === "[DONE]") {
        done = true;
        return;
      }
      const value = JSON.parse(event.data);
      for (const choice of value.choices ?? []) {
        if (typeof choice.delta?.content === "string") answer += choice.delta.content;
      }
    },
  });
  const decoder = new TextDecoder();
  let bytes = 0;
  for await (const chunk of response.body) {
    bytes += chunk.length;
    parser.feed(decoder.decode(chunk, { stream: true }));
  }
  if (!done || answer.length === 0) {
    console.error("incomplete stream");
    process.exit(1);
  }
  return bytes;
}

for (let i = 0; i < count; i++) await readStream();  // the warm-up pass
console.log("ready");
for await (const _line of createInterface({ input: process.stdin })) {
  let bytes = 0;
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) bytes += await readStream();
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  console.log(JSON.stringify({ seconds, bytes }));
}
