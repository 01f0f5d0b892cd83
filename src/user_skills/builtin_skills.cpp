/*
 * Holds the built-in guidance skills as a constant table and offers two uses of it: a test of
 * whether an id belongs to the table, and a skill as JSON shaped like a stored one. The catalogue
 * walks the table in order and puts these records ahead of the stored skills; the store tests an
 * id before it saves or deletes. Nothing here changes at run time, so the calls need no order.
 */
#include "user_skills/builtin_skills.hpp"

#include <nlohmann/json.hpp>

#include "user_skills/skill_origin.hpp"

namespace kavro::user_skills {

// The four texts follow the order of the struct's fields, and as all are string views, a swapped
// pair still compiles. An id must be written in the form `skill_id_from_name` gives (lower-case
// ASCII letters, digits, single hyphens, at most 60 characters), since it is compared with
// normalised text. The array size stands in the header too: change both together. A size above the
// number of entries would add a skill with an empty id.
const std::array<BuiltinSkill, 7> kBuiltinSkills = {{
    {"imagen-y-video", "Crear imágenes y video que se vean profesionales",
     "Piden una foto, ilustración, logo, póster, clip o animación",
     "Antes de generar, convierte el pedido en una descripción completa: sujeto, acción, encuadre, lente, luz, paleta, "
     "estilo y formato. Si debe llevar texto, escríbelo exacto entre comillas. Para video añade movimiento de cámara, "
     "ritmo y sonido. Elige la proporción por su destino: 16:9 para pantalla, 9:16 para redes verticales y 1:1 para "
     "catálogos. Genera una versión y ofrece ajustes concretos en lugar de hacer muchas. El video cuesta y tarda: hazlo "
     "sólo si lo piden."},
    {"blueprint-de-trabajo", "Convertir un tema en un plano que se pueda seguir",
     "Piden un plan, guía, arquitectura, estrategia o explicación amplia",
     "Responde primero la pregunta en corto. Después muestra el mapa completo: partes, cómo se conectan y en qué orden. "
     "Compara opciones en una tabla con criterio de elección. Convierte el cómo en pasos numerados con cantidades, "
     "tiempos y responsables. Nombra los errores frecuentes y cómo evitarlos. Cierra con una lista de verificación y la "
     "decisión recomendada para cada caso."},
    {"documento-profesional", "Entregables escritos con calidad profesional",
     "Informes, propuestas, guías, manuales y planes",
     "Abre respondiendo directo con la conclusión y la decisión, sin rótulos genéricos como Resumen ejecutivo. Organiza "
     "en secciones ## con títulos que digan algo. Da cifras, ejemplos y responsables concretos. Usa tablas sólo con "
     "varias filas comparables y gráficas ```chart con datos reales. Termina con riesgos y siguiente paso. Nada de "
     "relleno."},
    {"investigacion-rigurosa", "Investigar con fuentes reales y contrastadas",
     "Preguntas que dependen de hechos, datos o fuentes actuales",
     "Divide el tema en subpreguntas. Busca en varias consultas. Lee páginas de verdad y prefiere fuentes primarias, "
     "académicas u oficiales. Contrasta y di dónde discrepan. Cita con enlaces. Distingue lo que está acreditado de lo "
     "que es inferencia."},
    {"app-desde-cero", "Construir una aplicación que funcione",
     "Crear una app o herramienta nueva en una carpeta autorizada",
     "Publica el plan. Crea primero lo mínimo que corre y una prueba real. Ejecútala en Linux aislado. Añade funciones "
     "de una en una, probando cada vez. Deja README con cómo correrla. Declara lo que no quedó. Nunca digas que "
     "funciona sin haberla ejecutado."},
    {"corregir-errores", "Encontrar y corregir un error con evidencia", "Algo falla en un proyecto",
     "Reproduce el fallo con una prueba antes de tocar nada. Lee el código relevante. Encuentra la causa, no el "
     "síntoma. Aplica el cambio mínimo. Vuelve a correr todo. Explica qué estaba mal en una frase."},
    {"conversacion-con-empatia", "Acompañar a alguien que comparte algo difícil",
     "Una persona cuenta un problema personal, está frustrada o pide consejo",
     "Primero reconoce lo que siente, con tus palabras y sin frases hechas. Pregunta sólo si hace falta. Ofrece pocas "
     "ideas concretas, no una lista larga. No des diagnósticos médicos ni legales; si hay riesgo, sugiere ayuda "
     "profesional con cariño."},
}};

// The comparison is exact, so callers pass a normalised id: "corregir-errores" is reserved,
// "Corregir errores" only once `skill_id_from_name` has turned it into that.
bool is_reserved_skill_id(std::string_view id) {
  for (const auto& skill : kBuiltinSkills) {
    if (skill.id == id) return true;
  }
  return false;
}

// Without `sha256`, `updated` and `version` the record still reads as a `ReusableSkill`, whose
// table lets those three be absent. The JSON object sorts its keys, so the order of the pairs does
// not matter.
nlohmann::json builtin_skill_record(const BuiltinSkill& skill) {
  return nlohmann::json{{"description", skill.description},
                        {"id", skill.id},
                        {"instructions", skill.instructions},
                        {"name", skill.id},
                        {"origin", records::enum_name(SkillOrigin::INCORPORATED)},
                        {"when_to_use", skill.when_to_use}};
}

}  // namespace kavro::user_skills
