import { expect, it } from "vitest";
import { distinctTabNames } from "./tabNames";

it.each([
  ["names that differ from the start stay whole", ["Informe.md", "Notas.txt", "Navegador"], ["Informe.md", "Notas.txt", "Navegador"]],
  [
    "two reports of one start show where they part",
    ["Relatório de vendas 2023.md", "Relatório de vendas 2024.md", "Notas"],
    ["…2023.md", "…2024.md", "Notas"],
  ],
  ["from the word where they part", ["Informe de ventas enero", "Informe de ventas febrero"], ["…enero", "…febrero"]],
  ["a word that differs inside keeps whole", ["presupuesto_2024_final.xlsx", "presupuesto_2024_borrador.xlsx"], ["…final.xlsx", "…borrador.xlsx"]],
  ["a short shared start is kept", ["Plan A", "Plan B"], ["Plan A", "Plan B"]],
  ["a name that is the start of another stays whole", ["Informe de ventas", "Informe de ventas 2024"], ["Informe de ventas", "…2024"]],
  ["the same name twice stays whole", ["Navegador", "Navegador"], ["Navegador", "Navegador"]],
  [
    "each against its closest",
    ["Informe anual 2023", "Informe anual 2024", "Informe mensual"],
    ["…2023", "…2024", "…mensual"],
  ],
])("%s", (_, names, shown) => {
  expect(distinctTabNames(names)).toEqual(shown);
});
