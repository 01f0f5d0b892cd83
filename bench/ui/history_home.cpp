/*
 * Builds a synthetic chat history and streams it to disk as one JSON document. The Spanish text
 * fragments are JSON-escaped once into Pieces. write_history_home then emits the per-chat marks,
 * the account fields and each conversation, gluing escaped fragments together without a JSON
 * library. Each random choice comes from a Sequence seeded by chat and message numbers, so no
 * generator state passes between chats. Ids, the newest chat's name and its closing reference come
 * from the same helpers and tables as the file, so the returned HistoryHome matches what was
 * written.
 */
#include "ui/history_home.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace kavro::bench::ui {
namespace {

namespace fs = std::filesystem;

// The store form of today's releases (its version 6): a later release carries it over.
constexpr int kStoreVersion = 6;
// 2026-12-01, the newest chat's last change; the others one every 14.6 hours before it (3,000
// chats span five years).
constexpr std::uint64_t kNewestUpdatedMs = 1'796'083'200'000;
// The product with the chat number is subtracted unsigned from kNewestUpdatedMs, so chat numbers
// must stay at or below 34,172 for the time not to wrap.
constexpr std::uint64_t kChatSpacingMs = 52'560'000;

// Picked by chat number modulo 12. write_history_home also puts entry 0 unescaped into
// newest_name, which matches the stored name only while that topic has nothing to escape.
constexpr std::array<std::string_view, 12> kTopics = {
    "Informe trimestral de ventas", "Migración de la base de datos", "Plan de formación del equipo",
    "Presupuesto de marketing", "Revisión del contrato de alquiler", "Script de copias de seguridad",
    "Análisis de la encuesta de clientes", "Preparar la reunión del comité", "Errores del servicio de pagos",
    "Traducción del manual", "Calendario de vacaciones", "Optimizar las consultas SQL"};

// Picked with (chat * 7 + message) % 8 where message is even, so an even chat uses the even
// entries and an odd chat the odd ones: chat 0 goes 0, 2, 4, 6, 0, and chat 1 goes 7, 1, 3, 5, 7.
constexpr std::array<std::string_view, 8> kQuestions = {
    "¿Puedes resumir lo que cambió desde la última versión?",
    "Revisa este apartado y dime qué falta para cerrarlo antes del viernes.",
    "¿Cómo lo harías con Python sin cargar todo el fichero en memoria?",
    "Hazme una tabla con las cifras por región y el cambio respecto al año pasado.\nSolo las cinco primeras.",
    "No entiendo por qué falla la consulta; te pego el error abajo.\nERROR: column \"importe\" does not exist",
    "¿Qué opinas de la propuesta del proveedor? Quiero una respuesta corta.",
    "Escribe un correo para el equipo explicando el retraso, en tono cordial.",
    "Compara las dos opciones y recomiéndame una."};

// Entry 2 is the one fragment holding kSearchedWord, and append_answer picks it by that index, so
// keep its position when adding or reordering. Each fragment ends in a blank line so that the next
// one starts a Markdown block of its own.
constexpr std::array<std::string_view, 6> kParagraphs = {
    "Las ventas crecieron en las tres regiones durante el trimestre; el norte lidera con claridad y el sur "
    "se recupera despacio tras el cierre de dos tiendas. Los costes de transporte bajaron al cambiar de "
    "proveedor, aunque el plazo medio de entrega subió un día.\n\n",
    "El problema viene de que la consulta agrupa por cliente antes de filtrar por fecha, así que cada fila "
    "arrastra todo el histórico. Si se filtra primero y se agrupa después, el plan usa el índice de la "
    "fecha y el tiempo baja de varios segundos a unos milisegundos.\n\n",
    "Antes de cerrar el mes conviene hacer la conciliación bancaria de las tres cuentas: las diferencias de "
    "noviembre salieron de dos transferencias duplicadas y de una comisión que el banco cargó tarde.\n\n",
    "Te propongo dividir el trabajo en tres fases: primero medir dónde se va el tiempo, después cambiar lo "
    "que más pesa y por último repetir la medida con los mismos datos para comprobar que mejoró.\n\n",
    "La propuesta es razonable en precio, pero el contrato no dice qué pasa si el servicio se cae en horas "
    "de cierre. Pediría una cláusula con tiempos de respuesta y una penalización clara.\n\n",
    "Para el correo, lo mejor es ir al grano: qué se retrasa, por qué, la nueva fecha y qué necesitas del "
    "equipo. Un tono cordial no quita que las fechas queden por escrito.\n\n"};

// The quotes and line breaks here would end or break a JSON string if not escaped first. The
// braces need no doubling because these texts are appended, never used as format strings.
constexpr std::array<std::string_view, 4> kCode = {
    "```python\nimport csv\n\ndef total_por_region(ruta):\n    totales = {}\n    with open(ruta, newline=\"\") as f:\n"
    "        for fila in csv.DictReader(f):\n            region = fila[\"region\"]\n"
    "            totales[region] = totales.get(region, 0) + float(fila[\"importe\"])\n    return totales\n```\n\n",
    "```sql\nSELECT cliente_id, SUM(importe) AS total\nFROM pedidos\nWHERE fecha >= DATE '2026-01-01'\n"
    "GROUP BY cliente_id\nHAVING SUM(importe) > 1000\nORDER BY total DESC\nLIMIT 20;\n```\n\n",
    "```bash\n#!/bin/sh\nset -eu\ndestino=/srv/copias/$(date +%F)\nmkdir -p \"$destino\"\n"
    "tar -czf \"$destino/datos.tar.gz\" /srv/datos\nfind /srv/copias -mindepth 1 -maxdepth 1 -mtime +30 -exec rm -rf {} +\n```\n\n",
    "```typescript\nexport function agrupar<T>(filas: T[], clave: (fila: T) => string): Map<string, T[]> {\n"
    "  const grupos = new Map<string, T[]>();\n  for (const fila of filas) {\n    const k = clave(fila);\n"
    "    grupos.set(k, [...(grupos.get(k) ?? []), fila]);\n  }\n  return grupos;\n}\n```\n\n"};

constexpr std::array<std::string_view, 3> kTables = {
    "| Región | Ventas | Cambio |\n|---|---:|---:|\n| Norte | 1.240 | +12 % |\n| Centro | 980 | +4 % |\n"
    "| Sur | 610 | +1 % |\n| Este | 455 | −3 % |\n\n",
    "| Opción | Coste anual | Riesgo | Plazo |\n|---|---:|---|---|\n| Mantener | 18.000 € | bajo | — |\n"
    "| Proveedor A | 14.500 € | medio | 2 meses |\n| Proveedor B | 12.900 € | alto | 4 meses |\n\n",
    "| Paso | Responsable | Fecha |\n|---|---|---|\n| Medir | Ana | 3 de marzo |\n| Cambiar | Luis | 17 de marzo |\n"
    "| Comprobar | Ana | 24 de marzo |\n\n"};

constexpr std::array<std::string_view, 3> kLists = {
    "Próximos pasos:\n\n- Revisar los precios del sur.\n- Cerrar el contrato con el nuevo proveedor.\n"
    "- Preparar la presentación para el comité del lunes.\n\n",
    "Lo que falta:\n\n1. Las cifras de diciembre, que aún no están cerradas.\n2. La firma de dirección.\n"
    "3. Una revisión de las notas al pie.\n\n",
    "- **Ventaja:** menos mantenimiento.\n- **Inconveniente:** dependemos de un solo proveedor.\n"
    "- **Coste:** similar al actual el primer año.\n\n"};

// A small generator whose sequence depends only on its seed.
class Sequence {
 public:
  // A xorshift state of zero would stay zero forever; adding 1 makes seed 0 start from 1. The
  // multiplication spreads neighbouring seeds far apart and wraps by design of unsigned
  // arithmetic.
  explicit Sequence(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Gives 0 to bound - 1; a bound of zero would divide by zero.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

// `text` inside a JSON string: quotes, backslashes and control characters escaped.
std::string json_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

template <std::size_t N>
std::vector<std::string> escaped_all(const std::array<std::string_view, N>& texts) {
  // Keeps the order of the source array, so an index into the constants names the same text here.
  std::vector<std::string> out;
  for (const auto text : texts) out.push_back(json_escaped(text));
  return out;
}

// Every piece of text already escaped once: a message is pieces put side by side.
struct Pieces {
  std::vector<std::string> topics = escaped_all(kTopics), questions = escaped_all(kQuestions),
                           paragraphs = escaped_all(kParagraphs), code = escaped_all(kCode),
                           tables = escaped_all(kTables), lists = escaped_all(kLists);
};

// Zero-padded to twelve digits to keep the UUID shape: chat 42 ends in 000000000042. The marks,
// the selected field and the conversations must all use this same id to refer to one chat.
std::string chat_id(int chat) { return fmt::format("5c0a1d2e-0000-4000-8000-{:012d}", chat); }

// The messages of chat `chat` (0 the newest): from 10 to 190, the newest chat and its neighbour
// 100, each pair of chats 200 together.
int message_count(int chat) {
  if (chat < 2) return kNewestChatMessages;
  const int pair = chat / 2;
  // An even number from 0 to 90. Chats 2 and 3 form pair 1 and share one draw: a spread of 30
  // gives them 130 and 70 messages. Counts are therefore always even, and each chat ends with an
  // answer.
  const int spread = static_cast<int>(Sequence(static_cast<std::uint64_t>(pair) + 7).below(46)) * 2;
  return chat % 2 == 0 ? 100 + spread : 100 - spread;
}

// The reference that ends each answer: unique to the chat and the message.
std::string reference(int chat, int message) { return fmt::format("Referencia interna: C{}M{}.", chat + 1, message); }

// One answer: a paragraph, then from one to nineteen more pieces (about 300 to 5,000 characters).
void append_answer(std::string& out, const Pieces& pieces, int chat, int message, bool searched) {
  // Message numbers stay below 190, so the factor of 1000 gives each answer its own seed.
  Sequence pick(static_cast<std::uint64_t>(chat) * 1000 + static_cast<std::uint64_t>(message));
  out += searched ? pieces.paragraphs[2] : pieces.paragraphs[pick.below(pieces.paragraphs.size())];
  // The inner draw happens first and chooses between a short answer, with 1 to 3 more pieces, and
  // a long one, with 1 to 19. Adding or reordering draws changes all the text that follows in the
  // answer.
  const std::size_t more = 1 + pick.below(pick.below(2) == 0 ? 3 : 19);
  for (std::size_t piece = 0; piece < more; ++piece) {
    switch (pick.below(4)) {
      case 0: out += pieces.paragraphs[pick.below(pieces.paragraphs.size())]; break;
      case 1: out += pieces.code[pick.below(pieces.code.size())]; break;
      case 2: out += pieces.tables[pick.below(pieces.tables.size())]; break;
      default: out += pieces.lists[pick.below(pieces.lists.size())]; break;
    }
  }
  out += reference(chat, message);
}

void append_chat(std::string& out, const Pieces& pieces, int chat, int messages) {
  // Literal braces are doubled here because the text passes through fmt; the plain appends below
  // use single ones.
  fmt::format_to(std::back_inserter(out), R"({{"id":"{}","name":"{} {}","project":null,"model":"gemini-3.7-flash",)"
                                          R"("thinking":"LOW","messages":[)",
                 chat_id(chat), pieces.topics[static_cast<std::size_t>(chat) % pieces.topics.size()], chat + 1);
  for (int message = 0; message < messages; ++message) {
    if (message > 0) out += ',';
    out += R"({"content":")";
    if (message % 2 == 0) {
      out += pieces.questions[(static_cast<std::size_t>(chat) * 7 + static_cast<std::size_t>(message)) % pieces.questions.size()];
    } else {
      // Only the newest chat's last message is forced to hold the searched word; other answers get
      // it by chance. This relies on that message having an odd number, 99 of 0 to 99, since even
      // numbers are questions.
      append_answer(out, pieces, chat, message, chat == 0 && message == messages - 1);
    }
    out += message % 2 == 0 ? R"(","role":"user","status":"COMPLETED"})" : R"(","role":"assistant","status":"COMPLETED"})";
  }
  out += R"(],"compacted":0,"summary":"","summary_hash":"","context_tokens":0,"compaction_tokens":0})";
}

// Leaves a trailing comma, so another top-level member must follow it.
void append_marks(std::string& out, int chats) {
  out += R"("chat_metadata":{)";
  for (int chat = 0; chat < chats; ++chat) {
    if (chat > 0) out += ',';
    // Archived wins when both patterns match, as for chat 1460, which leaves 11 over 23 and 5 over
    // 97. Chat 0 matches neither, so the newest chat starts unpinned and unarchived.
    const bool archived = chat % 23 == 11, pinned = !archived && chat % 97 == 5;
    fmt::format_to(std::back_inserter(out),
                   R"("{}":{{"archived":{},"kind":"chat","pinned":{},"updated":{},"workspace_started":false}})",
                   chat_id(chat), archived, pinned, kNewestUpdatedMs - static_cast<std::uint64_t>(chat) * kChatSpacingMs);
  }
  out += "},";
}

}  // namespace

// At least one chat is needed for the newest_* fields and the selected id to name a chat that is
// in the file.
HistoryHome write_history_home(const fs::path& home, int chats, const std::string& principal, const std::string& project) {
  const Pieces pieces;
  HistoryHome made;
  made.newest_id = chat_id(0);
  made.newest_name = fmt::format("{} 1", kTopics[0]);
  made.newest_last = reference(0, kNewestChatMessages - 1);

  const fs::path folder = home / ".kavro" / "private-r8";
  fs::create_directories(folder);
  std::ofstream file(folder / "gateway-r7.json", std::ios::binary);
  std::string out = R"({"schedules":[],)";
  append_marks(out, chats);
  // The account values come from the caller, so they are escaped here, unlike the generated id.
  fmt::format_to(std::back_inserter(out),
                 R"("version":{},"consent":true,"principal":"{}","project":"{}","retain":true,"selected":"{}","conversations":[)",
                 kStoreVersion, json_escaped(principal), json_escaped(project), made.newest_id);
  // Written a few chats at a time: the whole text is never held.
  for (int chat = 0; chat < chats; ++chat) {
    // Tested on the chat number and not on an empty buffer, because the buffer is also empty just
    // after a flush.
    if (chat > 0) out += ',';
    const int messages = message_count(chat);
    append_chat(out, pieces, chat, messages);
    made.messages += static_cast<std::uint64_t>(messages);
    // Checked after a whole chat, so the buffer can pass 1 MiB by up to one chat's text.
    if (out.size() > (1U << 20)) {
      file.write(out.data(), static_cast<std::streamsize>(out.size()));
      made.store_bytes += out.size();
      out.clear();
    }
  }
  out += R"(],"activity":[]})";
  // Writes what is left since the last flush together with the closing brackets. The stream closes
  // when the function returns, so the caller can start the program on a complete file.
  file.write(out.data(), static_cast<std::streamsize>(out.size()));
  made.store_bytes += out.size();
  return made;
}

}  // namespace kavro::bench::ui
