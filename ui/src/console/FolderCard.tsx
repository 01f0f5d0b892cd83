// The read-only folder of the active workspace: authorise it, walk it, pick a file.
import { namespaceLookup } from "../i18n";
import { useWorkspaceStore } from "../stores/workspace";
import { patchPage, useConsolePage } from "./consolePage";
import { authorizeFolder, goBack, openEntry } from "./folderActions";
import { hasWorkspaceFolder } from "./folders";

export function FolderCard() {
  const product = namespaceLookup("product");
  const active = useWorkspaceStore((state) => state.activeWorkspace);
  const workspace = useWorkspaceStore((state) => state.workspaces.find((entry) => entry.id === state.activeWorkspace));
  const busy = useConsolePage((state) => state.busy);
  const entries = useConsolePage((state) => state.entries);
  const directory = useConsolePage((state) => state.directory);
  const filter = useConsolePage((state) => state.filter);
  const shown = entries.filter((entry) => entry.name.toLowerCase().includes(filter.toLowerCase()));
  const connected = active !== "" && hasWorkspaceFolder(active);

  return (
    <section className="console-card folder-card">
      <h3>{product("files")}</h3>
      <div className="console-row">
        <button type="button" disabled={!active || busy} onClick={() => void authorizeFolder()}>
          {product("folder")}
        </button>
        <button type="button" disabled={!workspace?.path || busy} onClick={() => void authorizeFolder(workspace?.path)}>
          {product("reconnectFolder")}
        </button>
        <button type="button" disabled={!directory || busy} onClick={() => void goBack()}>
          {product("back")}
        </button>
      </div>
      <p className="folder-place">
        {connected && workspace?.path ? workspace.path : product("notConnected")}
        {" / "}
        {directory}
      </p>
      <input
        type="search"
        aria-label={product("search")}
        placeholder={product("search")}
        value={filter}
        onChange={(event) => patchPage({ filter: event.target.value })}
      />
      {shown.length === 0 ? (
        <p className="console-empty">{product("empty")}</p>
      ) : (
        <ul className="folder-entries">
          {shown.map((entry) => (
            <li key={entry.path}>
              <button type="button" className="folder-entry" onClick={() => void openEntry(entry)}>
                <span>{`${entry.directory ? "▸" : "◇"} ${entry.name}`}</span>
                <small>{entry.directory ? product("directory") : String(entry.bytes ?? 0)}</small>
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
