// The models section: how the capability and depth of each answer are chosen.
import { translateText as t } from "../../i18n";
import type { SectionProps } from "../sectionParts";
import { GoToChat } from "./settingsPieces";

export function ModelsSection({ parts }: SectionProps) {
  return (
    <>
      <h4>{t("Automático")}</h4>
      <p>
        {t(
          "KAVRO selecciona la capacidad y la profundidad del análisis según el objetivo, el contexto y los adjuntos. Las consultas directas evitan deliberación innecesaria; las investigaciones y misiones complejas reciben mayor capacidad.",
        )}
      </p>
      <p>
        {t(
          "Consulta la elección, su motivo público y el uso observado en los datos del procesamiento de cada respuesta. La selección no concede permisos ni garantiza el menor precio absoluto.",
        )}
      </p>
      <GoToChat parts={parts} />
    </>
  );
}
