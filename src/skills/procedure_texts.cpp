/*
 * Holds the manifest and documentation of the two built-in procedures as raw string literals, with
 * a converter for line ends. The catalogue parses the manifests and digests the texts, and the
 * planner quotes the bundle digest in the mission's objective, so editing any character, the final
 * newline included, changes the identity a mission reports. A manifest whose id or runtime stops
 * matching what the catalogue expects makes the whole catalogue fail, and then neither procedure
 * can be planned. The planner sets its steps in code, so a change to the steps listed here needs a
 * matching one there.
 */
#include "skills/procedure_texts.hpp"

namespace kavro::skills {

// The texts are kept here with LF line ends; the verification procedure's stored bytes get
// CRLF line ends from crlf_text.
// The review procedure's manifest, exactly as stored.
const std::string_view kReviewManifest = R"KV({
  "schema": "kavro-local-procedure-v1",
  "id": "project.review.local.v1",
  "version": "1.0.0",
  "title": "Revisión local de proyecto",
  "description": "Inspección determinista acotada del contenido de la carpeta autorizada y creación de un informe Markdown verificable.",
  "runtime": "EXISTING_NATIVE_MISSION_DAG",
  "adaptation_status": "IMPLEMENTED_NEW_ADAPTER_TO_RECOVERED_CONTRACTS",
  "provenance": {
    "original_commit": "8c2f4e6a1b3d5f7092a4c6e8b0d2f4a6c8e0b2d4",
    "recovered_contracts": [
      "pelmor.capabilities.resolution.EffectiveCapabilityResolver",
      "pelmor.capabilities.broker.CapabilityBroker",
      "pelmor.providers.base.CapabilityExecutionRequest",
      "pelmor.execution.trace.MissionTraceCollector"
    ],
    "existing_runtime": "KAVRO native mission runtime: mission_create and mission_run",
    "recovery_assessment": "No executable skill loader or MCP transport was found in the inventoried historical sources. This adapter reuses the native DAG and the historical separation between availability, authorization, dispatch, observation and verification; it does not execute the recovered Core authority.",
    "authority": "CURRENT_NATIVE_PER_CHAT_GRANT_ONLY",
    "change": "CHG-product_flagship-20261025-R8",
    "formal_certification": "NOT_EXECUTED"
  },
  "required_capabilities": [
    "inspect_project",
    "report"
  ],
  "permissions": {
    "read": "Existing live folder grant for this chat",
    "write": "Native report operation follows Ask/Automatic/FullControl and current scope; this manifest grants nothing",
    "network": "NONE",
    "secrets": "NONE",
    "arbitrary_code": "NONE"
  },
  "arguments": {
    "path": {
      "type": "string",
      "default": "",
      "restriction": "Empty only: inspect_project currently inspects the complete authorized root"
    },
    "output": {
      "type": "string",
      "default": "review-report.md",
      "restriction": "Relative Markdown path inside the authorized root"
    }
  },
  "steps": [
    {
      "id": "inspect",
      "dependencies": [],
      "capability": "inspect_project"
    },
    {
      "id": "report",
      "dependencies": [
        "inspect"
      ],
      "capability": "report",
      "text_source": "OBSERVED_INSPECT_PROJECT_REPORT_MARKDOWN"
    }
  ],
  "limits": {
    "files": 128,
    "entries": 1000,
    "depth": 8,
    "output_text_bytes": 262144
  },
  "limitations": [
    "Deterministic inspection only; not a complete semantic audit.",
    "Does not execute project tests or fix source files.",
    "No MCP transport, plugin installation, Core certification or new execution authority.",
    "A subfolder requires selecting that folder as the chat root until the native inspector supports narrower paths."
  ]
}
)KV";

// The review procedure's documentation, exactly as stored.
const std::string_view kReviewProcedureText = R"KV(---
name: project.review.local.v1
version: 1.0.0
runtime: EXISTING_NATIVE_MISSION_DAG
adaptation_status: IMPLEMENTED_NEW_ADAPTER_TO_RECOVERED_CONTRACTS
---

# Revisión local de proyecto

Procedimiento incorporado de KAVRO que inspecciona el contenido real de la carpeta autorizada de una conversación y guarda un informe Markdown.

## Procedencia y alcance

La separación entre capacidad, autorización, proveedor y evidencia procede de los contratos históricos de PELMOR en el commit indicado en el manifiesto. No se encontró un cargador ejecutable de skills ni un transporte MCP: este procedimiento es un adaptador nuevo, no un host histórico ni una implementación MCP. El ejecutor es el runtime nativo de misiones existente. Este texto es documentación: no se interpreta como código, no concede permisos y no puede sustituir al back end.

## Ejecución

1. Comprobar el id de la skill, su versión incorporada y los resúmenes SHA-256 del manifiesto y del procedimiento.
2. Validar argumentos estrictos: sin campos de autoridad, concesión, comando ni proveedor.
3. Exigir una concesión de carpeta vigente que pertenezca al chat; elegir la skill no crea ninguna concesión.
4. Crear una misión con las dos etapas inspect_project y report, con una dependencia explícita.
5. Ejecutar inspect_project mediante el permiso nativo y recoger su report_markdown observado.
6. Proponer la escritura del informe mediante report sin inventar contenido; el modo que pide aprobación retiene esta etapa hasta que decida una persona.
7. Conservar el punto de control del runtime, la comparación de contenido y el resumen de la escritura.
8. Entregar la ruta real y el resultado observado; las operaciones y su detalle pertenecen a la actividad de la conversación.

## Límites honestos

La inspección es determinista y está acotada a 128 archivos, 1000 entradas y profundidad 8. Puede detectar JSON inválido, archivos vacíos y marcas de revisión en los formatos permitidos. No es una revisión semántica completa, no ejecuta pruebas ni corrige código. Sin red, credenciales, instalación de complementos, comandos de shell ni privilegios del núcleo. Las denegaciones, la revocación, la cancelación y los envíos ambiguos conservan el comportamiento del runtime de misiones. path sólo admite el valor vacío; output es una ruta Markdown relativa a la raíz, con review-report.md por omisión.

## Reanudación

Una misión que espera aprobación se reanuda por su id mediante el mecanismo existente, conservando las operaciones completadas. La skill no se vuelve a ejecutar para simular la reanudación. Reiniciar la aplicación no restaura concesiones.
)KV";

// The verification procedure's manifest, before its line ends become CRLF.
const std::string_view kVerifyManifestLf = R"KV({
  "schema": "kavro-local-procedure-v1",
  "id": "project.verify.local.v1",
  "version": "1.2.0",
  "title": "Verificar proyecto con pruebas reales",
  "runtime": "EXISTING_NATIVE_MISSION_DAG",
  "adaptation_status": "IMPLEMENTED_NEW_COMPOSITION_OF_EXISTING_INSPECTOR_ISOLATED_EXECUTOR_AND_REPORT",
  "provenance": {
    "change": "CHG-product_flagship-20261025-R8",
    "basis": "R31 owner scope extension; existing review skill intentionally excludes tests, so the new skill adds a distinct explicit execution scope without duplicating its runtime",
    "historical_contracts": "same resolver, broker and trace contracts as project.review.local.v1",
    "formal_certification": "NOT_EXECUTED"
  },
  "required_capabilities": [
    "inspect_project",
    "list_files",
    "isolated_command",
    "report"
  ],
  "permissions": {
    "read": "CURRENT_CHAT_SCOPE",
    "execution": "NATIVE_PERMISSION_ENGINE_REQUIRED",
    "write": "CURRENT_NATIVE_REPORT_PERMISSION",
    "network": "NONE",
    "secrets": "NONE"
  },
  "arguments": {
    "profile": {
      "enum": [
        "python_test",
        "python_pytest",
        "node_test",
        "cargo_test"
      ],
      "required": true
    },
    "output": {
      "default": "verification-report.md",
      "restriction": "Relative Markdown path inside current project"
    },
    "path": {
      "default": "",
      "restriction": "Optional relative subproject directory inside current chat grant; tests snapshot only that directory"
    }
  },
  "steps": [
    {
      "id": "inspect",
      "dependencies": [],
      "capability": "inspect_project"
    },
    {
      "id": "tests",
      "dependencies": [
        "inspect"
      ],
      "capability": "isolated_command"
    },
    {
      "id": "report",
      "dependencies": [
        "inspect",
        "tests"
      ],
      "capability": "report"
    }
  ],
  "limitations": [
    "Only the selected test profile is executed; not a complete semantic review or formal certification.",
    "A missing toolchain, failed or empty suite prevents successful completion.",
    "No dependency installation, network access or arbitrary host shell.",
    "Project snapshot and sandbox resource limits apply."
  ]
}
)KV";

// The verification procedure's documentation, before its line ends become CRLF.
const std::string_view kVerifyProcedureTextLf = R"KV(# Verificar proyecto con pruebas reales

Procedimiento incorporado de KAVRO que sólo usa el runtime de misiones existente.

1. Requiere una carpeta vigente de la conversación y no concede permisos.
2. Inspecciona su contenido real con el inspector acotado.
3. Propone al motor nativo de permisos el perfil explícito python_test, python_pytest, node_test o cargo_test.
4. Se ejecuta sólo en el entorno Linux aislado elegible, sin recurrir al sistema anfitrión.
5. Exige pruebas observadas y una salida correcta; una suite vacía o fallida no completa la misión.
6. Guarda un informe Markdown con la inspección y las mediciones de ejecución realmente observadas.
7. Las aprobaciones, los puntos de control, la cancelación y la reanudación pertenecen al diario existente.

No instala dependencias, no usa la red, no modifica el proyecto para que las pruebas pasen y no presenta la ejecución como auditoría semántica ni certificación formal.

The optional path is a relative subproject directory under the current grant. An empty path keeps the root behaviour; a subproject is listed with list_files and only it is copied by the isolated executor. No permission is widened.
)KV";

// Copies the text and puts a carriage return before each newline, leaving other bytes as they are.
// The result is longer by the number of newlines: "a\nb\n", 4 bytes, becomes "a\r\nb\r\n", 6
// bytes. The input must have LF line ends and be converted once only, because an existing CRLF
// would come out as two carriage returns and a newline. Empty input gives an empty string. The
// verification manifest still parses to the same JSON afterwards, since its line breaks stand
// between tokens, where JSON takes a carriage return as white space; its digest does change.
std::string crlf_text(std::string_view text) {
  std::string out;
  // The extra sixteenth allows for one newline in 16 bytes: a text of 1,600 bytes reserves 1,700,
  // enough for 100 newlines. This is an estimate and not a limit. With denser newlines the string
  // grows by itself, at the cost of a further allocation, and the result is the same. The division
  // rounds down, so a text under 16 bytes reserves just its own length; the 4 bytes of the example
  // above need 6.
  out.reserve(text.size() + text.size() / 16);
  // Going byte by byte does no harm to the accented letters in these texts. In UTF-8 each byte of
  // a character outside ASCII is 0x80 or higher, so none of them can equal the newline, 0x0A, and
  // no carriage return lands inside a character. The view's length bounds the loop, so a zero byte
  // would be copied like the others.
  for (const char c : text) {
    // Adds the carriage return and leaves the newline itself to the line below, which runs for
    // each byte. The order matters: the other way round the pair would be LF CR, which is not a
    // CRLF line end, and the digests of the verification procedure would change.
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  // The returned string owns its bytes and does not refer to the view, so the caller may keep it
  // after the source text is gone. verify_procedure_texts calls this for the manifest and the
  // documentation alike, while the review texts are copied without it and keep their LF ends.
  return out;
}

}  // namespace kavro::skills
