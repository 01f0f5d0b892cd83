import { describe, expect, it } from "vitest";
import { markdownPlainText } from "./plainText";

describe("markdownPlainText", () => {
  it.each([
    ["## Resumen\n\nLas ventas **crecen**.", "Resumen Las ventas crecen."],
    ["# Uno\n### Tres ###", "Uno Tres"],
    ["- primero\n* segundo\n+ tercero\n1. cuarto\n2) quinto\n- [x] hecho", "primero segundo tercero cuarto quinto hecho"],
    ["> citado\n> dos", "citado dos"],
    ["Ver [la fuente](https://example.org/a_b) y ![gráfico](x.png)", "Ver la fuente y gráfico"],
    ["Usa `npm ci` y ``a ` b``", "Usa npm ci y a ` b"],
    ["*cursiva*, _también_, __fuerte__ y ~~tachado~~", "cursiva, también, fuerte y tachado"],
    ["snake_case_name y 2 * 3 * 4", "snake_case_name y 2 * 3 * 4"],
    ["| Región | Ventas |\n|---|:---:|\n| Norte | 10 |", "Región Ventas Norte 10"],
    ["```python\nprint(1)\n```", "print(1)"],
    ["La media $\\bar{m}$ y $$x^2$$", "La media \\bar{m} y x^2"],
    ["Antes\n\n---\n\nDespués", "Antes Después"],
    ["Texto <b>marcado</b>", "Texto marcado"],
  ])("%j reads %j", (markdown, plain) => {
    expect(markdownPlainText(markdown)).toBe(plain);
  });

  it("cuts the plain text at a number of characters, never inside one", () => {
    const text = "## " + "😀".repeat(300);
    expect(Array.from(markdownPlainText(text, 260))).toHaveLength(260);
    expect(markdownPlainText(text, 260)).toBe("😀".repeat(260));
    expect(markdownPlainText("**corto**", 260)).toBe("corto");
  });
});
