// The coding view: a task's prompt carried into the chat, and the read-only repository view of the
// workspace's folder.
import { handDraft } from "../chat/send";
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore } from "../stores/workspace";
import { chooseRequestKind } from "./consoleSend";
import { patchPage, runConsoleAction, useConsolePage } from "./consolePage";
import { FolderCard } from "./FolderCard";
import { hasWorkspaceFolder, inspectWorkspaceRepository } from "./folders";
import { COMPOSER_LIMIT } from "./LegacyChat";
import { PreviewCard } from "./PreviewCard";

const TASKS = ["codeCreate", "codeReview", "codeFix", "codeExplain"];
const FACTS: Array<[key: string, field: "branch" | "head" | "status" | "history" | "worktrees" | "diff"]> = [
  ["branch", "branch"],
  ["commit", "head"],
  ["status", "status"],
  ["history", "history"],
  ["workspace", "worktrees"],
  ["diff", "diff"],
];

export function CodeView() {
  const product = namespaceLookup("product");
  const r3 = namespaceLookup("r3");
  const workspace = useWorkspaceStore((state) => state.activeWorkspace);
  const update = useWorkspaceStore((state) => state.update);
  const page = useConsolePage();

  const inspect = () =>
    runConsoleAction(async () => {
      const facts = await inspectWorkspaceRepository(workspace, page.selectedPath || undefined);
      if (useWorkspaceStore.getState().activeWorkspace === workspace) patchPage({ repository: facts });
      useWorkspaceStore.getState().event("repository.inspect", "COMPLETED", {}, workspace);
    });

  return (
    <div className="console-view code-view">
      <h2>{product("codeHero")}</h2>
      <p>{product("codeIntro")}</p>
      <div className="console-shortcuts">
        {TASKS.map((task) => (
          <button
            key={task}
            type="button"
            aria-pressed={page.codingTask === task}
            onClick={() => patchPage({ codingTask: task, composer: product(`${task}Prompt`) })}
          >
            {product(task)} ↗
          </button>
        ))}
      </div>
      {page.codingTask && (
        <section className="console-card">
          <h3>{product(page.codingTask)}</h3>
          <label>
            {product("codeTask")}
            <textarea maxLength={COMPOSER_LIMIT} value={page.composer} onChange={(event) => patchPage({ composer: event.target.value })} />
          </label>
          <div className="console-row">
            <button type="button" className="primary" onClick={() => handDraft(page.composer)}>
              {product("codeContinue")}
            </button>
            <button type="button" onClick={() => update({ view: "workbench" })}>
              {product("selectCode")}
            </button>
          </div>
          <p className="console-hint">{product("codeIntro")}</p>
        </section>
      )}
      <details className="repository-details">
        <summary>{product("repositoryDetails")}</summary>
        <div className="console-row">
          <button type="button" disabled={!workspace || !page.selectedPath} onClick={() => chooseRequestKind("SIMPLE_ANSWER", true)}>
            {r3("analyze")}
          </button>
          <span className="console-hint">{`${product("readOnly")} · ${product("permissionDetail")}`}</span>
          <button type="button" disabled={!workspace || !hasWorkspaceFolder(workspace) || page.busy} onClick={() => void inspect()}>
            {product("inspect")}
          </button>
        </div>
        <div className="console-columns">
          <FolderCard />
          <PreviewCard />
        </div>
        <div className="repository-facts">
          {FACTS.map(([key, field]) => (
            <section key={key} className="console-card">
              <h4>{product(key)}</h4>
              {page.repository?.[field] ? <pre>{page.repository[field]}</pre> : <p className="console-empty">{product("empty")}</p>}
            </section>
          ))}
        </div>
      </details>
    </div>
  );
}
