#pragma once
// Every text of computer use that a person or the model reads: errors, outcomes, step labels and
// the run's fixed sentences. {} marks a placeholder.
#include <string_view>

namespace kavro::computer::text {

// Arguments of the model's calls, answered back to the model.
inline constexpr std::string_view kMissingMember = "Falta {}";
inline constexpr std::string_view kMissingKey = "Falta la tecla";
inline constexpr std::string_view kMissingKeys = "Faltan las teclas";
inline constexpr std::string_view kMissingAddress = "Falta la dirección";
inline constexpr std::string_view kMissingProgram = "Falta el programa";
inline constexpr std::string_view kUnknownAction = "Acción desconocida: {}";

// Desktop input and its safety rules.
inline constexpr std::string_view kUnknownKey = "Tecla desconocida: {}";
inline constexpr std::string_view kNoKeys = "Sin teclas";
inline constexpr std::string_view kOnlyWebAddresses = "Sólo abro direcciones web http(s)";
inline constexpr std::string_view kNoTerminalOpen =
    "Por seguridad no abro consolas ni ejecuto comandos si no me lo pides; busca otra forma";
inline constexpr std::string_view kNoTypingInTerminal =
    "Por seguridad no escribo en «{}»: no pediste usar consolas; ciérrala y busca otra forma";
inline constexpr std::string_view kNoTerminalFromRun = "Por seguridad no lanzo consolas desde Ejecutar si no me lo pides";
inline constexpr std::string_view kNotInFront = "{} no quedó al frente (al frente: «{}»); me detuve sin escribir nada";

// Screen capture.
inline constexpr std::string_view kCannotSeeScreen = "No pude ver la pantalla";
inline constexpr std::string_view kCannotReadScreen = "No pude leer la pantalla";
inline constexpr std::string_view kCannotPrepareCapture = "No pude preparar la captura";

// The model request.
inline constexpr std::string_view kClientError = "CLIENT_ERROR";
inline constexpr std::string_view kNoConnection = "Sin conexión con Google";
inline constexpr std::string_view kIncompleteAnswer = "Respuesta incompleta";
inline constexpr std::string_view kInvalidAnswer = "Respuesta inválida";
inline constexpr std::string_view kRequestRefused = "Google no aceptó la petición de control ({})";

// The turn loop.
inline constexpr std::string_view kStoppedByYou = "Detenido por ti";
inline constexpr std::string_view kNotAuthorised = "No lo autorizaste; me detuve sin hacerlo.";
inline constexpr std::string_view kTookControl = "Tomaste el control con el mouse";
inline constexpr std::string_view kStepLimit = "Llegué al límite de {} pasos sin terminar; dime cómo seguir.";
inline constexpr std::string_view kDone = "Listo.";
inline constexpr std::string_view kConfirmDefault = "KAVRO necesita tu confirmación para seguir.";
inline constexpr std::string_view kOmittedCapture = "(captura anterior omitida)";
inline constexpr std::string_view kSelfTestDone =
    "Prueba local completa: abrí el programa, escribí el texto y verifiqué cada paso en pantalla.";
// What every function response names as the place of the action.
inline constexpr std::string_view kResponseUrl = "escritorio de Linux";

// The session.
inline constexpr std::string_view kAlreadyRunning = "KAVRO ya está controlando el equipo";
inline constexpr std::string_view kGoalMissing = "Dime qué hacer en el equipo";
inline constexpr std::string_view kTookControlHint = ". Si no moviste el mouse, vuelve a intentarlo.";
inline constexpr std::string_view kUsageLine = "Uso: {} pasos · {} tokens de entrada y {} de salida · ≈ {:.2f} MXN ({:.3f} USD)";
inline constexpr std::string_view kBarTitle = "KAVRO controla el equipo";
inline constexpr std::string_view kSelfTestGoal = "Prueba local de control del equipo";
inline constexpr std::string_view kRunThreadFailed = "No pude iniciar el control del equipo";
// The question each start asks before a run may use a terminal.
inline constexpr std::string_view kTerminalQuestionTitle = "Control del equipo";
inline constexpr std::string_view kTerminalQuestion =
    "¿Permites que KAVRO abra terminales y ejecute comandos durante esta tarea?\n\n«{}»";

}  // namespace kavro::computer::text
