// The start page shown until the interface is built: it calls one command through the shell's
// bridge and shows the answer, so the whole path from a page to the back-end runs.
const ipc = window.__KAVRO_IPC__;
const root = document.getElementById("root");

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

const mark = element("img", "mark");
mark.src = "/favicon.svg";
mark.alt = "";
const status = element("p", "status", "Iniciando…");
const answer = element("p", "answer", "…");
answer.id = "answer";
root.append(mark, element("h1", "", "KAVRO"), status, answer);

async function start() {
  if (!ipc) {
    status.textContent = "Sin conexión con el núcleo";
    return;
  }
  try {
    const running = await ipc.invoke("computer_running", {});
    status.textContent = "Núcleo conectado";
    answer.textContent = `computer_running → ${JSON.stringify(running)}`;
  } catch (error) {
    status.textContent = "El núcleo respondió con un error";
    answer.classList.add("error");
    answer.textContent = String(error);
  }
  document.body.dataset.ready = "true";
}

start();
