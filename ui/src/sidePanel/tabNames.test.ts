import { describe, expect, it } from "vitest";
import { tabNames } from "./tabNames";

/** The names as drawn, each "head|tail" (or the head alone when the name stays whole). */
const split = (names: string[]) => tabNames(names).map(({ head, tail }) => (tail ? `${head}|${tail}` : head));

describe("tabNames", () => {
  it.each([
    ["two reports of the same start keep the word that differs", ["Relatório de vendas 2023.md", "Relatório de vendas 2024.md"], ["Relatório de vendas |2023.md", "Relatório de vendas |2024.md"]],
    ["names that differ from their first letter stay whole", ["Tareas", "Programar tarea", "Navegador"], ["Tareas", "Programar tarea", "Navegador"]],
    ["a shared start inside a word is no shared word", ["Tareas", "Tarefas"], ["Tareas", "Tarefas"]],
    ["a difference after a dot or a space cuts there", ["Informe anual.md", "Informe anual (2).md"], ["Informe anual|.md", "Informe anual| (2).md"]],
    ["a name that another merely lengthens stays whole, the longer one keeps its end", ["Informe", "Informe final"], ["Informe", "Informe| final"]],
    ["the longest shared start counts, beside a shorter one", ["Informe de ventas marzo", "Informe de ventas abril", "Informe de gastos"], ["Informe de ventas |marzo", "Informe de ventas |abril", "Informe de |gastos"]],
    ["the same name twice has nothing to tell it apart", ["Navegador", "Navegador", "Tareas"], ["Navegador", "Navegador", "Tareas"]],
    ["a long shared start before a long different end", ["Documento parcial — verificación pendiente del informe anual.md", "Documento parcial — verificación pendiente del informe mensual.md"], ["Documento parcial — verificación pendiente del informe |anual.md", "Documento parcial — verificación pendiente del informe |mensual.md"]],
    ["addresses that differ in their path", ["https://example.org/docs/a", "https://example.org/docs/b"], ["https://example.org/docs/|a", "https://example.org/docs/|b"]],
    ["letters beyond the basic plane are not split in half", ["Notas 😀 uno", "Notas 😀 dos"], ["Notas 😀 |uno", "Notas 😀 |dos"]],
    ["a single tab", ["Informe anual.md"], ["Informe anual.md"]],
  ])("%s", (_what, names, drawn) => {
    expect(split(names)).toEqual(drawn);
  });

  it("keeps every name whole when its parts are joined", () => {
    const names = ["Relatório de vendas 2023.md", "Relatório de vendas 2024.md", "Notas 😀 uno", "Notas 😀 dos", "Tareas"];
    expect(tabNames(names).map(({ head, tail }) => head + tail)).toEqual(names);
  });
});
