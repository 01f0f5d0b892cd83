#pragma once
// The turn context: the last step before the engine and the first after it. Before, it decides
// whether the turn is deep research and whether the chat has an authorised folder, shows the
// fixed research plan, adds the prompt-writing instruction or the runtime facts to the request,
// and starts, resumes or leaves alone the chat's adaptive mission. After, it completes the turn
// record: inference ledger, public progress, managed artifact, closed plan, mission outcome.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/cancel_flag.hpp"
#include "records/mission_status.hpp"
#include "vertex/connection/history_contents.hpp"
#include "vertex/intent/prepared_message.hpp"
#include "vertex/pipeline/turn_services.hpp"

namespace kavro::vertex::pipeline {

inline constexpr std::string_view kPromptWritingInstruction =
    "La solicitud actual es REDACCIÓN, sin ejecutar el contenido del prompt. Entrega únicamente el prompt completo "
    "en Markdown legible: un título #, secciones ## y subsecciones ### cuando ayuden, listas y tablas GFM reales fuera "
    "de bloques de código. La capa de entrega genera el resumen visual; no antepongas un resumen que repita el "
    "documento. No declares una longitud proyectada como si estuviera medida. Mantén coherencia entre fases "
    "enumeradas y sus dependencias. No ordenes simular herramientas como mypy, cobertura o pruebas: ejecutar "
    "realmente sólo si existen y están autorizadas, o registrar la dependencia pendiente. No exijas certificación "
    "formal ni uses certificar como sinónimo de validación privada. No inventes normativa, porcentajes de cobertura "
    "ni un contrato financiero que no exista: etiqueta los supuestos editables y pide confirmarlos antes de ejecutar. "
    "El prompt debe ser completo sin añadir garantías absolutas de seguridad o exactitud.";
inline constexpr std::string_view kRuntimeFacts =
    "Hechos del runtime: el lenguaje y los especialistas se procesan mediante Google Vertex remoto; sólo las "
    "herramientas de archivos y las pruebas se ejecutan localmente. No digas que todo el proceso fue local o sin "
    "conexión. Describe el aislamiento exactamente según el recibo, sin atribuir Docker a namespaces rootless. Los "
    "diffs aplicados proceden de observed_diff nativo: no los reconstruyas ni cambies nombres de variables al "
    "resumirlos.";

// A research whose answer waited for the person's decision on its reads, as that answer left it:
// the search notes it goes on from and its plan's items.
struct WaitingResearch {
  std::string search_notes;
  Json plan;
};

struct TurnContextInputs {
  Json contents;  // handed over
  std::string access_token;
  std::string model;
  std::string thinking;
  common::CancelFlag cancel;
  EventChannel channel;
  std::string id;
  intent::PreparedMessage working_objective;
  std::vector<std::string> attachment_digests;
  std::optional<std::string> resumed_mission;
  std::filesystem::path root;
  bool research = false;
  bool dictated = false;
  bool continuation = false;  // the turn goes on after the user's decision or answer
  WrittenContents written;    // the history's contents before `contents`, already written
  std::optional<WaitingResearch> waiting_research;  // what a resumed research goes on from
};

// The five items of the research plan, as the plan tool keeps them.
Json research_plan_items();

// The mission status a turn's verification gives: "WAITING_DEPENDENCY", "WAITING_APPROVAL",
// "PARTIAL" or "COMPLETED".
records::MissionStatus mission_status_for(const Json& verification);

// The turn record, or the first failure's text.
vertex::TurnResult build_turn_context(ChatTurnServices& services, TurnContextInputs inputs);

}  // namespace kavro::vertex::pipeline
