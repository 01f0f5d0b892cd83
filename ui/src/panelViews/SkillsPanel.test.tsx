import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { SeenCall } from "../testing/fakeInvoke";

const bridge = vi.hoisted(() => ({ calls: [] as SeenCall[], answers: {} as Record<string, (args: Record<string, unknown>) => unknown> }));
vi.mock("../bridge", async (original) => ({
  ...(await original<typeof import("../bridge")>()),
  invokeCommand: (await import("../testing/fakeInvoke")).fakeInvoke((cmd, args) => {
    bridge.calls.push({ cmd, args });
    try {
      return Promise.resolve(bridge.answers[cmd]?.(args) ?? null);
    } catch (error) {
      return Promise.reject(error);
    }
  }),
}));

import { resetChatPin, useChatStore } from "../stores/chat";
import { setCatalogueLanguage } from "../i18n";
import { loadTexts } from "../texts";
import { SkillsPanel } from "./SkillsPanel";

const catalogue = { skills: [{ id: "project.review.local.v1", version: "1" }, { id: "project.verify.local.v1", version: "1" }, { id: "other" }] };

describe("SkillsPanel", () => {
  beforeEach(() => {
    bridge.calls = [];
    bridge.answers = {
      agent_skill_catalog: () => catalogue,
      skills_user_list: () => [
        { id: "informe-semanal", description: "Informe", when_to_use: "los lunes", origin: "CREATED_BY_KAVRO" },
        { id: "base", description: "Base", when_to_use: "siempre", origin: "BUILT_IN" },
      ],
      vertex_changes: () => ({ conversations: [{ id: "c1" }], selected: "c1" }),
    };
    resetChatPin("c1");
    useChatStore.setState({ data: { selected: "c1", conversations: [{ id: "c1" }] }, pending: false, error: "" });
  });

  it("without the review procedure in the catalogue shows the refusal and cannot run", async () => {
    bridge.answers.agent_skill_catalog = () => ({ skills: [{ id: "project.verify.local.v1" }] });
    render(<SkillsPanel onOpenChat={() => undefined} />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("La skill incorporada no está disponible en este ejecutable."));
    expect((screen.getByRole("button", { name: "Ejecutar procedimiento" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists skills, deleting only created ones, and runs the verification with its profile", async () => {
    const opened = vi.fn();
    render(<SkillsPanel onOpenChat={opened} />);
    await waitFor(() => expect(screen.getAllByRole("option")).toHaveLength(2));
    expect(screen.getAllByRole("button", { name: "Eliminar" })).toHaveLength(1);
    fireEvent.change(screen.getByLabelText("Procedimiento incorporado"), { target: { value: "project.verify.local.v1" } });
    expect(screen.getByText("verification-report.md")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Perfil de pruebas"), { target: { value: "node_test" } });
    bridge.answers.agent_skill_run = () => ({ status: "FAILED", error: "Suite vacía" });
    fireEvent.click(screen.getByRole("button", { name: "Ejecutar procedimiento" }));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Suite vacía"));
    expect(screen.getByRole("status").textContent).toBe("La skill terminó con comprobaciones pendientes. Consulta el proceso del chat.");
    expect(bridge.calls.find((call) => call.cmd === "agent_skill_run")?.args).toEqual({
      id: "c1",
      skill: "project.verify.local.v1",
      args: { profile: "node_test", output: "verification-report.md" },
    });
    expect(useChatStore.getState().pending).toBe(false);
    expect(opened).not.toHaveBeenCalled();
  });

  it("deletes a created skill only once the question is answered", async () => {
    render(<SkillsPanel onOpenChat={() => undefined} />);
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Eliminar" })).toHaveLength(1));
    const deletes = () => bridge.calls.filter((call) => call.cmd === "skills_user_delete").map((call) => call.args);
    fireEvent.click(screen.getByRole("button", { name: "Eliminar" }));
    expect(screen.getByRole("alertdialog").textContent).toContain("«informe-semanal» se eliminará de este equipo");
    fireEvent.click(screen.getByRole("button", { name: "Cancelar" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(deletes()).toEqual([]);
    fireEvent.click(screen.getByRole("button", { name: "Eliminar" }));
    await act(async () => fireEvent.submit(screen.getByRole("alertdialog")));
    expect(deletes()).toEqual([{ id: "informe-semanal" }]);
  });

  it("shows a built-in skill's texts in the interface's language and a created skill's as they were saved", async () => {
    loadTexts();
    bridge.answers.skills_user_list = () => [
      { id: "imagen-y-video", description: "Crear imágenes y video que se vean profesionales", when_to_use: "Piden una foto, ilustración, logo, póster, clip o animación", origin: "INCORPORATED" },
      { id: "mi-skill", description: "Crear imágenes y video que se vean profesionales", when_to_use: "los lunes", origin: "CREATED_BY_KAVRO" },
    ];
    setCatalogueLanguage("en");
    try {
      const view = render(<SkillsPanel onOpenChat={() => undefined} />);
      await waitFor(() => expect(view.container.querySelectorAll(".reusable-skills li")).toHaveLength(2));
      const shown = [...view.container.querySelectorAll(".reusable-skills li")].map((item) => [...item.querySelectorAll("strong, span")].map((node) => node.textContent));
      expect(shown).toEqual([
        ["images-and-video", "Create images and video that look professional", "Used for: Someone asks for a photo, illustration, logo, poster, clip or animation"],
        ["mi-skill", "Crear imágenes y video que se vean profesionales", "Used for: los lunes"],
      ]);
    } finally {
      setCatalogueLanguage("es");
    }
  });

  it("a completed run in a chat the person left shows where its result is", async () => {
    let release: (value: unknown) => void = () => undefined;
    bridge.answers.agent_skill_run = () => new Promise((resolve) => (release = resolve));
    const opened = vi.fn();
    render(<SkillsPanel onOpenChat={opened} />);
    const run = screen.getByRole("button", { name: "Ejecutar procedimiento" }) as HTMLButtonElement;
    await waitFor(() => expect(run.disabled).toBe(false));
    fireEvent.click(run);
    await waitFor(() => expect(useChatStore.getState().pending).toBe(true));
    bridge.answers.vertex_changes = () => ({ conversations: [{ id: "c1" }, { id: "c2" }], selected: "c2" });
    // The person selects another chat while the procedure runs.
    act(() => {
      resetChatPin("c2");
      useChatStore.setState({ data: { selected: "c2", conversations: [{ id: "c1" }, { id: "c2" }] } });
    });
    await act(async () => release({ status: "COMPLETED" }));
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("El resultado está registrado en el proceso de la conversación de origen."));
    expect(opened).not.toHaveBeenCalled();
  });
});
