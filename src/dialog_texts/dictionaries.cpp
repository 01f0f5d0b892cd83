/*
 * Supplies the wording of the native dialogs in three languages, chosen in two steps: a locale
 * string becomes a DialogLanguage, and that language becomes a view of one constant table. Nothing
 * here looks up a key or fills a placeholder; the caller receives the raw entries and does both
 * with the names it finds in them. The tables are compile-time constants, so there is no state to
 * set up and the functions can be called in any order. The tables are parallel, so a key or
 * placeholder changed in one has to be changed in the other two as well.
 */
#include "dialog_texts/dictionaries.hpp"

namespace kavro::dialog_texts {
namespace {

// The texts name the Linux counterparts of what the user is running: the system's own dialog
// where a key is typed, and the system keyring (Secret Service) where a key may be kept.
// clang-format off
constexpr DictionaryEntry kSpanish[] = {
    {"connectionTitle",
     "KAVRO · Conectar proveedor"},
    {"connection",
     "Contactar únicamente {{provider}} en {{endpoint}} para consultar los modelos disponibles. No se enviarán conversaciones ni se autoriza gasto. Introduce tu clave propia en el sistema; solo memoria salvo autorización separada de guardado."},
    {"vaultTitle",
     "KAVRO · Clave guardada"},
    {"restore",
     "¿Leer exclusivamente tu clave de {{provider}} guardada voluntariamente en el llavero del sistema bajo KAVRO-R4? No se leerán claves de otros proyectos."},
    {"store",
     "La autenticación de {{provider}} y consulta de modelos fueron correctas. ¿Guardar tu clave en el llavero del sistema, en el espacio KAVRO-R4 existente? Si eliges No, se conserva solo durante esta sesión. Desconectar no revoca la clave remota."},
    {"forget",
     "¿Eliminar únicamente tu clave de {{provider}} guardada en el llavero del sistema para KAVRO-R4 y desconectar esta aplicación? Esto no revoca ni modifica la clave remota del proveedor."},
    {"policyTitle",
     "KAVRO · Privacidad y gasto"},
    {"policy",
     "Espacio: {{workspace}}\n"
     "Privacidad: {{privacy}}\n"
     "Proveedores autorizados: {{providers}}\n"
     "Regiones: {{regions}}\n"
     "Límite acumulado: {{budget}} USD. Las reservas anteriores nunca se reinician.\n"
     "Guardar historial local: {{retain}}\n"
     "Cambiar la privacidad o desactivar el historial elimina notas, evaluaciones y contexto anterior de este espacio.\n"
     "Alternativa de proveedor: {{fallback}}\n"
     "Solo datos públicos sintéticos no sensibles en proveedores remotos. Las tarifas desconocidas o vencidas bloquean el envío. Este límite local no es un tope de facturación del proveedor ni concede permisos comerciales o autoridad Core. ¿Autorizar estos ajustes?"},
    {"memoryTitle",
     "KAVRO · Eliminar memoria local"},
    {"memory",
     "¿Eliminar notas, evaluaciones y contexto de conversaciones del espacio {{workspace}}? Se conservan los demás espacios, la política y las reservas de gasto."},
    {"inferenceTitle",
     "KAVRO · Autorizar una solicitud real"},
    {"inference",
     "Proveedor y modelo: {{provider}} / {{model}}\n"
     "Política: {{version}} · {{hash}}\n"
     "Contexto completo: {{input}} bytes UTF-8 (estimación conservadora: bytes + 2048 tokens; máximo 8192 bytes). Salida máxima: 512 tokens, incluido razonamiento del modelo.\n"
     "Reserva máxima conservadora: {{cost}} USD. Cuota gratuita y factura de cuenta: desconocidas. Esta estimación no es un tope de facturación del proveedor.\n"
     "Solicitudes anteriores al proveedor: {{prior}}. Esta confirmación autoriza exactamente UNA solicitud adicional; cualquier alternativa de proveedor requiere otra confirmación humana.\n"
     "Archivo adjunto: {{file}}\n"
     "Confirmo que TODO el texto, contexto anterior y adjuntos son datos PÚBLICOS SINTÉTICOS NO SENSIBLES. Sin secretos, archivos privados, herramientas ni ejecución de código. El presupuesto positivo requiere autorización separada. No es una simulación ni certificación. Rechaza si tienes dudas."},
    {"keyTitle",
     "KAVRO · Clave API propia"},
    {"key",
     "{{provider}}: introduce tu clave API propia en Contraseña. Se verificará consultando los modelos. Conectar no autoriza inferencia. Guardarla en el llavero del sistema requiere otra confirmación."},
    {"folderTitle",
     "KAVRO · Selecciona la carpeta que autorizas leer"},
    {"yes",
     "Sí"},
    {"no",
     "No"},
    {"none",
     "Ninguno"},
    {"PRIVATE",
     "Privados · solo local"},
    {"RESTRICTED",
     "Restringidos · solo local"},
    {"PUBLIC",
     "Públicos sintéticos no sensibles"},
};

// Every entry uses the same placeholder names as its Spanish counterpart, though not always in the
// same place: the store text opens with {{provider}} here, while in Spanish it follows "La
// autenticación de". A placeholder is therefore identified by its name and not by its position.
// Figures such as 2048 and 512 tokens or 8192 bytes are plain text in the inference entry of each
// table, so a changed limit must be edited three times. The USD after {{budget}} and {{cost}} is
// also part of the text, so the values put there should carry no currency of their own.
constexpr DictionaryEntry kEnglish[] = {
    {"connectionTitle",
     "KAVRO · Connect provider"},
    {"connection",
     "Contact only {{provider}} at {{endpoint}} to list models. No conversations are sent and spending is not authorized. Enter your own key in the system; memory only unless you separately authorize storage."},
    {"vaultTitle",
     "KAVRO · Saved key"},
    {"restore",
     "Read only your {{provider}} key voluntarily saved in the system keyring under KAVRO-R4? Keys from other projects will not be read."},
    {"store",
     "{{provider}} authentication and model listing succeeded. Save your key in the system keyring in the existing KAVRO-R4 namespace? Choose No to keep it for this session only. Disconnecting does not revoke the remote key."},
    {"forget",
     "Delete only your {{provider}} key saved in the system keyring for KAVRO-R4 and disconnect this application? This does not revoke or change the remote provider key."},
    {"policyTitle",
     "KAVRO · Privacy and spending"},
    {"policy",
     "Workspace: {{workspace}}\n"
     "Privacy: {{privacy}}\n"
     "Allowed providers: {{providers}}\n"
     "Regions: {{regions}}\n"
     "Cumulative limit: {{budget}} USD. Existing reservations never reset.\n"
     "Save local history: {{retain}}\n"
     "Changing privacy or disabling history deletes this workspace notes, evaluations and prior context.\n"
     "Provider fallback: {{fallback}}\n"
     "Remote providers accept only public synthetic nonsensitive data. Unknown or expired prices block dispatch. This local limit is not a provider billing cap and grants no commercial entitlement or Core authority. Authorize these settings?"},
    {"memoryTitle",
     "KAVRO · Delete local memory"},
    {"memory",
     "Delete notes, evaluations and conversation context in workspace {{workspace}}? Other workspaces, policy and spending reservations are preserved."},
    {"inferenceTitle",
     "KAVRO · Authorize one real request"},
    {"inference",
     "Provider and model: {{provider}} / {{model}}\n"
     "Policy: {{version}} · {{hash}}\n"
     "Full context: {{input}} UTF-8 bytes (conservative ceiling: bytes + 2048 tokens; maximum 8192 bytes). Maximum output: 512 tokens including model thinking.\n"
     "Conservative maximum reservation: {{cost}} USD. Account free quota and billing: unknown. This estimate is not a provider billing cap.\n"
     "Prior provider requests: {{prior}}. This confirmation authorizes exactly ONE additional request; any fallback requires another human confirmation.\n"
     "Attached file: {{file}}\n"
     "I confirm ALL input, prior context and attachments are PUBLIC SYNTHETIC NONSENSITIVE data. No secrets, private files, tools or code execution. Positive budget requires separate authorization. This is not simulation or certification. Deny if uncertain."},
    {"keyTitle",
     "KAVRO · Your API key"},
    {"key",
     "{{provider}}: enter your own API key in Password. Model listing will verify it. Connecting does not authorize inference. Saving it in the system keyring requires another confirmation."},
    {"folderTitle",
     "KAVRO · Select the folder you authorize reading"},
    {"yes",
     "Yes"},
    {"no",
     "No"},
    {"none",
     "None"},
    {"PRIVATE",
     "Private · local only"},
    {"RESTRICTED",
     "Restricted · local only"},
    {"PUBLIC",
     "Public synthetic nonsensitive"},
};

// The long texts are adjacent string literals that the compiler joins into one: policy is nine
// pieces with eight line feeds, and inference is seven pieces with six. The line feed is written
// at the end of a piece, so a new piece needs its own or it runs on from the line before. A comma
// between two pieces would start a third initializer, which DictionaryEntry, with its two members,
// does not accept. The key text mentions the dialog's entry field by its label, Senha here,
// Contraseña in Spanish and Password in English, so the label and the text have to agree.
constexpr DictionaryEntry kPortuguese[] = {
    {"connectionTitle",
     "KAVRO · Conectar provedor"},
    {"connection",
     "Contatar somente {{provider}} em {{endpoint}} para consultar modelos. Nenhuma conversa é enviada e gastos não são autorizados. Insira sua chave no sistema; apenas memória salvo autorização separada de armazenamento."},
    {"vaultTitle",
     "KAVRO · Chave salva"},
    {"restore",
     "Ler somente sua chave de {{provider}} salva voluntariamente no chaveiro do sistema em KAVRO-R4? Chaves de outros projetos não serão lidas."},
    {"store",
     "A autenticação de {{provider}} e a consulta de modelos foram concluídas. Salvar sua chave no chaveiro do sistema, no espaço KAVRO-R4 existente? Escolha Não para mantê-la apenas nesta sessão. Desconectar não revoga a chave remota."},
    {"forget",
     "Excluir somente sua chave de {{provider}} salva no chaveiro do sistema para KAVRO-R4 e desconectar este aplicativo? Isso não revoga nem altera a chave remota do provedor."},
    {"policyTitle",
     "KAVRO · Privacidade e gastos"},
    {"policy",
     "Espaço: {{workspace}}\n"
     "Privacidade: {{privacy}}\n"
     "Provedores autorizados: {{providers}}\n"
     "Regiões: {{regions}}\n"
     "Limite acumulado: {{budget}} USD. Reservas anteriores nunca são reiniciadas.\n"
     "Salvar histórico local: {{retain}}\n"
     "Alterar a privacidade ou desativar o histórico exclui notas, avaliações e contexto anterior deste espaço.\n"
     "Alternativa de provedor: {{fallback}}\n"
     "Provedores remotos aceitam apenas dados públicos sintéticos não sensíveis. Tarifas desconhecidas ou vencidas bloqueiam o envio. Este limite local não é um teto de faturamento do provedor e não concede direitos comerciais ou autoridade Core. Autorizar estes ajustes?"},
    {"memoryTitle",
     "KAVRO · Excluir memória local"},
    {"memory",
     "Excluir notas, avaliações e contexto das conversas do espaço {{workspace}}? Outros espaços, políticas e reservas de gastos são preservados."},
    {"inferenceTitle",
     "KAVRO · Autorizar um pedido real"},
    {"inference",
     "Provedor e modelo: {{provider}} / {{model}}\n"
     "Política: {{version}} · {{hash}}\n"
     "Contexto completo: {{input}} bytes UTF-8 (estimativa conservadora: bytes + 2048 tokens; máximo 8192 bytes). Saída máxima: 512 tokens, incluindo raciocínio do modelo.\n"
     "Reserva máxima conservadora: {{cost}} USD. Cota gratuita e fatura da conta: desconhecidas. Esta estimativa não é um teto de faturamento do provedor.\n"
     "Pedidos anteriores ao provedor: {{prior}}. Esta confirmação autoriza exatamente UM pedido adicional; qualquer alternativa de provedor exige outra confirmação humana.\n"
     "Arquivo anexado: {{file}}\n"
     "Confirmo que TODO o texto, contexto anterior e anexos são dados PÚBLICOS SINTÉTICOS NÃO SENSÍVEIS. Sem segredos, arquivos privados, ferramentas ou execução de código. O orçamento positivo exige autorização separada. Não é simulação nem certificação. Recuse em caso de dúvida."},
    {"keyTitle",
     "KAVRO · Sua chave API"},
    {"key",
     "{{provider}}: insira sua chave API em Senha. A consulta de modelos a verificará. Conectar não autoriza inferência. Salvar no chaveiro do sistema exige outra confirmação."},
    {"folderTitle",
     "KAVRO · Selecione a pasta cuja leitura você autoriza"},
    {"yes",
     "Sim"},
    {"no",
     "Não"},
    {"none",
     "Nenhum"},
    {"PRIVATE",
     "Privados · somente local"},
    {"RESTRICTED",
     "Restritos · somente local"},
    {"PUBLIC",
     "Públicos sintéticos não sensíveis"},
};
// clang-format on

}  // namespace

// The span takes its length from the array's type, 21 entries for each language, so no count is
// kept by hand. It points into constants that live as long as the program, and the caller may keep
// the span, or the views inside its entries, without copying them. Since it is only a sequence of
// pairs, a key is found by searching the entries; the result is the whole table and there is no
// answer for a missing key.
std::span<const DictionaryEntry> dialog_dictionary(DialogLanguage language) {
  // The switch has no default label, so compilers that check switches over enumerations can warn
  // when a new language is added without a case. Such a language would otherwise get the Spanish
  // table through the return at the end.
  switch (language) {
    case DialogLanguage::English:
      return kEnglish;
    case DialogLanguage::Portuguese:
      return kPortuguese;
    // Spanish leaves the switch instead of returning, so that the default language and the
    // fallback share the one return below.
    case DialogLanguage::Spanish:
      break;
  }
  // Also reached by a value that matches none of the enumerators, for instance one cast from an
  // integer, so every path through the function returns a table.
  return kSpanish;
}

// The comparisons are made on the optional itself: an empty one is unequal to any text, so a
// missing locale needs no check of its own and nothing is dereferenced. The text is compared as it
// comes, with no trimming, change of case or splitting at the hyphen.
DialogLanguage dialog_language_for_locale(std::optional<std::string_view> locale) {
  // The whole string has to match: "pt" has two characters against five and "pt-br" differs in its
  // last two, so both fail here, fail the next test as well and end in Spanish.
  if (locale == "pt-BR") return DialogLanguage::Portuguese;
  // No prefix is accepted either, so "en-US" does not count as English. A string can equal only
  // one of the two literals, which means that the order of these tests does not matter.
  if (locale == "en") return DialogLanguage::English;
  // An unknown locale is not reported as an error; the caller cannot tell it from a request for
  // Spanish.
  return DialogLanguage::Spanish;
}

}  // namespace kavro::dialog_texts
