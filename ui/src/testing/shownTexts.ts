/// <reference types="node" />
// Reads the interface's sources and finds the texts the page shows: the Spanish keys handed to the
// catalogue's lookups (directly, or through the tables and variables they are taken from), the keys
// of namespaced lookups, and the texts written straight into the markup without any lookup.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import ts from "typescript";

export type Found = { text: string; where: string };
export type ShownTexts = {
  /** Spanish texts handed to the text-keyed lookup. */
  looked: Found[];
  /** Keys handed to a namespace's lookup, with the namespace. */
  keyed: (Found & { namespace: string })[];
  /** Texts the markup shows as written, in every language. */
  written: Found[];
};

// The functions whose first argument is a catalogue key: the lookup itself, its usual short name,
// the marker of keys looked up later, and helpers that look their argument up before counting.
const LOOKUPS = new Set(["t", "translateText", "translatePhrase", "textKey", "counted"]);
// Attributes a person reads or hears.
const READ_ATTRIBUTES = new Set(["title", "aria-label", "placeholder", "alt", "label", "aria-description", "aria-roledescription", "aria-valuetext"]);

const hasWords = (text: string) => /\p{L}/u.test(text);

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) => {
    const path = join(folder, entry.name);
    if (entry.isDirectory()) return entry.name === "testing" ? [] : sourceFiles(path);
    return /\.tsx?$/.test(entry.name) && !/\.test(-d)?\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

type Module = { path: string; file: ts.SourceFile };

export function findShownTexts(root: string): ShownTexts {
  const modules = new Map<string, Module>();
  for (const path of sourceFiles(root)) {
    modules.set(path, { path, file: ts.createSourceFile(path, readFileSync(path, "utf8"), ts.ScriptTarget.ES2022, true, path.endsWith("x") ? ts.ScriptKind.TSX : ts.ScriptKind.TS) });
  }
  const found: ShownTexts = { looked: [], keyed: [], written: [] };
  const where = (module: Module, node: ts.Node) =>
    `${relative(root, module.path)}:${module.file.getLineAndCharacterOfPosition(node.getStart()).line + 1}`;

  // Every declaration and assignment of a name in a file, and the names it imports from others.
  // A name bound by "const { title } = step" reads the property "title" of what it is given.
  type Declaration = { module: Module; value: ts.Node; property?: string };
  const declarations = (module: Module, name: string): Declaration[] => {
    const values: Declaration[] = [];
    const visit = (node: ts.Node) => {
      if (ts.isVariableDeclaration(node) && node.initializer) {
        if (ts.isIdentifier(node.name) && node.name.text === name) values.push({ module, value: node.initializer });
        else if (ts.isObjectBindingPattern(node.name)) {
          const element = node.name.elements.find((item) => ts.isIdentifier(item.name) && item.name.text === name);
          if (element) values.push({ module, value: node.initializer, property: (element.propertyName ?? element.name).getText() });
        } else if (ts.isArrayBindingPattern(node.name) && bindingNames(node.name).includes(name)) values.push({ module, value: node.initializer });
      } else if (ts.isFunctionDeclaration(node) && node.name?.text === name) {
        values.push({ module, value: node });
      } else if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.EqualsToken && ts.isIdentifier(node.left) && node.left.text === name) {
        values.push({ module, value: node.right });
      } else if (ts.isImportSpecifier(node) && node.name.text === name) {
        const from = (node.parent.parent.parent as ts.ImportDeclaration).moduleSpecifier;
        if (ts.isStringLiteral(from) && from.text.startsWith(".")) {
          const base = resolve(dirname(module.path), from.text);
          const other = modules.get(`${base}.ts`) ?? modules.get(`${base}.tsx`) ?? modules.get(join(base, "index.ts"));
          if (other) values.push(...declarations(other, (node.propertyName ?? node.name).text));
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(module.file);
    return values;
  };

  // The string literals an expression can give: its branches, the values of the tables it indexes,
  // the values of the names it reads. Keys of tables are not texts; calls are not followed.
  // `pick` names the property read from the tables reached (a.title, or a bound { title }).
  type Literal = { text: string; node: ts.Node; module: Module };
  const literals = (module: Module, node: ts.Node, seen: Set<string>, out: Literal[], pick?: string) => {
    const visited = `${node.pos}:${node.end}:${module.path}:${pick ?? ""}`;
    if (seen.has(visited) || ts.isTypeNode(node)) return;
    seen.add(visited);
    const next = (child: ts.Node, property = pick, from = module) => literals(from, child, seen, out, property);
    if (ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) {
      if (pick === undefined) out.push({ text: node.text, node, module });
    } else if (ts.isIdentifier(node)) {
      for (const declaration of declarations(module, node.text)) next(declaration.value, declaration.property ?? pick, declaration.module);
    } else if (ts.isElementAccessExpression(node)) {
      next(node.expression);
    } else if (ts.isPropertyAccessExpression(node)) {
      if (pick === undefined) next(node.expression, node.name.text);
    } else if (ts.isObjectLiteralExpression(node)) {
      for (const property of node.properties) {
        if (!ts.isPropertyAssignment(property)) continue;
        if (pick === undefined) next(property.initializer);
        else if (property.name.getText().replace(/^["']|["']$/g, "") === pick) next(property.initializer, undefined);
      }
    } else if (ts.isConditionalExpression(node)) {
      next(node.whenTrue);
      next(node.whenFalse);
    } else if (ts.isBinaryExpression(node)) {
      // a comparison's operands are codes, not texts; "a && b" gives b
      const operator = node.operatorToken.kind;
      if (operator === ts.SyntaxKind.QuestionQuestionToken || operator === ts.SyntaxKind.BarBarToken) next(node.left);
      if (operator === ts.SyntaxKind.QuestionQuestionToken || operator === ts.SyntaxKind.BarBarToken || operator === ts.SyntaxKind.AmpersandAmpersandToken) next(node.right);
    } else if (ts.isCallExpression(node)) {
      // a marked key, textKey("..."), or what a function of the interface's own returns
      if (!ts.isIdentifier(node.expression)) return;
      if (node.expression.text === "textKey") {
        if (node.arguments[0]) next(node.arguments[0]);
        return;
      }
      for (const declaration of declarations(module, node.expression.text)) {
        for (const returned of returnedValues(declaration.value)) next(returned, pick, declaration.module);
      }
    } else if (ts.isTemplateExpression(node) || ts.isArrowFunction(node) || ts.isFunctionExpression(node)) {
      return;
    } else {
      ts.forEachChild(node, (child) => next(child));
    }
  };

  const namespaceOf = (module: Module, callee: ts.Expression): string | undefined => {
    const call = (node: ts.Node): string | undefined =>
      ts.isCallExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "namespaceLookup" && node.arguments[0] && ts.isStringLiteral(node.arguments[0])
        ? node.arguments[0].text
        : undefined;
    if (call(callee)) return call(callee);
    if (!ts.isIdentifier(callee)) return undefined;
    for (const { value } of declarations(module, callee.text)) {
      const direct = call(value);
      if (direct) return direct;
      // (key) => namespaceLookup("name")(key)
      if (ts.isArrowFunction(value) && ts.isCallExpression(value.body)) {
        const inner = call(value.body.expression);
        if (inner) return inner;
      }
    }
    return undefined;
  };

  // Literals written into the markup or into an attribute a person reads, outside any lookup.
  const written = (module: Module, node: ts.Node) => {
    if (ts.isCallExpression(node) || ts.isArrowFunction(node) || ts.isFunctionExpression(node)) return;
    if ((ts.isStringLiteral(node) || ts.isNoSubstitutionTemplateLiteral(node)) && hasWords(node.text)) {
      found.written.push({ text: node.text, where: where(module, node) });
    }
    if (ts.isBinaryExpression(node) && node.operatorToken.kind !== ts.SyntaxKind.QuestionQuestionToken && node.operatorToken.kind !== ts.SyntaxKind.BarBarToken && node.operatorToken.kind !== ts.SyntaxKind.PlusToken) {
      // a condition's comparisons (kind === "x") are not shown
      if (node.operatorToken.kind === ts.SyntaxKind.AmpersandAmpersandToken) written(module, node.right);
      return;
    }
    if (ts.isConditionalExpression(node)) {
      written(module, node.whenTrue);
      written(module, node.whenFalse);
      return;
    }
    if (ts.isTemplateExpression(node)) {
      const pieces = [node.head.text, ...node.templateSpans.map((span) => span.literal.text)].join(" ");
      if (hasWords(pieces)) found.written.push({ text: pieces.trim(), where: where(module, node) });
      return;
    }
    if (ts.isParenthesizedExpression(node) || ts.isJsxExpression(node)) ts.forEachChild(node, (child) => written(module, child));
  };

  for (const module of modules.values()) {
    const visit = (node: ts.Node) => {
      if (ts.isCallExpression(node) && node.arguments.length > 0) {
        const callee = node.expression;
        if (ts.isIdentifier(callee) && LOOKUPS.has(callee.text)) {
          const out: Literal[] = [];
          literals(module, node.arguments[0], new Set(), out);
          for (const literal of out) if (hasWords(literal.text)) found.looked.push({ text: literal.text, where: where(literal.module, literal.node) });
        }
        const namespace = namespaceOf(module, callee);
        if (namespace && ts.isStringLiteral(node.arguments[0])) {
          found.keyed.push({ namespace, text: node.arguments[0].text, where: where(module, node) });
        }
      }
      if (ts.isJsxText(node) && hasWords(node.text)) {
        found.written.push({ text: node.text.replace(/\s+/g, " ").trim(), where: where(module, node) });
      }
      if (ts.isJsxExpression(node) && node.expression && (ts.isJsxElement(node.parent) || ts.isJsxFragment(node.parent))) {
        written(module, node.expression);
      }
      if (ts.isJsxAttribute(node) && READ_ATTRIBUTES.has(node.name.getText()) && node.initializer) {
        const tag = node.parent.parent.tagName.getText();
        if (/^[a-z]/.test(tag)) written(module, node.initializer);
        else if (ts.isStringLiteral(node.initializer) && !/^[a-z][A-Za-z]*$/.test(node.initializer.text)) {
          // a component's label or title: the component looks it up
          found.looked.push({ text: node.initializer.text, where: where(module, node) });
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(module.file);
  }
  return found;
}

/** What a function returns: its expression body, or the values of its own return statements. */
function returnedValues(node: ts.Node): ts.Node[] {
  if (!ts.isFunctionDeclaration(node) && !ts.isArrowFunction(node) && !ts.isFunctionExpression(node)) return [];
  if (!node.body) return [];
  if (!ts.isBlock(node.body)) return [node.body];
  const values: ts.Node[] = [];
  const visit = (child: ts.Node) => {
    if (ts.isFunctionLike(child)) return;
    if (ts.isReturnStatement(child) && child.expression) values.push(child.expression);
    ts.forEachChild(child, visit);
  };
  ts.forEachChild(node.body, visit);
  return values;
}

function bindingNames(pattern: ts.BindingName): string[] {
  if (ts.isIdentifier(pattern)) return [pattern.text];
  return pattern.elements.flatMap((element) => (ts.isOmittedExpression(element) ? [] : bindingNames(element.name)));
}
