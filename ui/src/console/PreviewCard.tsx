// The file last read from the workspace's folder.
import { namespaceLookup } from "../i18n";
import { useConsolePage } from "./consolePage";
import { copyText } from "./workspaceRecords";

export function PreviewCard() {
  const product = namespaceLookup("product");
  const path = useConsolePage((state) => state.selectedPath);
  const content = useConsolePage((state) => state.content);
  return (
    <section className="console-card preview-card">
      <h3>{product("preview")}</h3>
      <p className="folder-place">{path}</p>
      <button type="button" onClick={() => copyText(content)}>
        {product("copy")}
      </button>
      {content ? <pre className="file-content">{content}</pre> : <p className="console-empty">{product("empty")}</p>}
      <p className="console-hint">{product("artifactHint")}</p>
    </section>
  );
}
