// English and Brazilian Portuguese renderings of the computer-use dialog's and bar's texts.
type Rendering = { en: string; "pt-BR": string };

export const computerTexts: Record<string, Rendering> = {
  "KAVRO mueve el mouse, escribe y abre programas por ti mientras lo ves": {
    en: "KAVRO moves the mouse, types and opens programs for you while you watch",
    "pt-BR": "O KAVRO move o mouse, digita e abre programas por você enquanto você assiste",
  },
  "Mueve el mouse, escribe y abre programas por ti mientras lo ves en vivo": {
    en: "It moves the mouse, types and opens programs for you while you watch live",
    "pt-BR": "Move o mouse, digita e abre programas por você enquanto você assiste ao vivo",
  },
  "¿Qué hago en tu equipo?": { en: "What should I do on your computer?", "pt-BR": "O que eu faço no seu computador?" },
  "Por ejemplo: abre Kdenlive y arma un video con mis fotos de ayer": {
    en: "For example: open Kdenlive and make a video with my photos from yesterday",
    "pt-BR": "Por exemplo: abra o Kdenlive e monte um vídeo com minhas fotos de ontem",
  },
  "Abre Kdenlive y arma un video con las fotos más recientes de la carpeta Imágenes": {
    en: "Open Kdenlive and make a video with the most recent photos in the Pictures folder",
    "pt-BR": "Abra o Kdenlive e monte um vídeo com as fotos mais recentes da pasta Imagens",
  },
  "Abre el gestor de archivos y ordena las descargas de esta semana en carpetas por tipo": {
    en: "Open the file manager and sort this week's downloads into folders by type",
    "pt-BR": "Abra o gerenciador de arquivos e organize os downloads desta semana em pastas por tipo",
  },
  "Abre LibreOffice Calc y crea una tabla de gastos del mes con totales por categoría": {
    en: "Open LibreOffice Calc and create a table of this month's expenses with totals by category",
    "pt-BR": "Abra o LibreOffice Calc e crie uma tabela de gastos do mês com totais por categoria",
  },
  "Verás cada paso en una barra arriba de la pantalla y aquí, con capturas": {
    en: "You will see every step in a bar at the top of the screen and here, with screenshots",
    "pt-BR": "Você verá cada passo em uma barra no alto da tela e aqui, com capturas",
  },
  "Para detenerlo, mueve el mouse o pulsa Detener: recuperas el control al instante": {
    en: "To stop it, move the mouse or press Stop: you get control back at once",
    "pt-BR": "Para pará-lo, mova o mouse ou pressione Parar: você retoma o controle na hora",
  },
  "Nunca escribe contraseñas ni datos de pago; antes de comprar, enviar o borrar te pregunta": {
    en: "It never types passwords or payment details; it asks you before buying, sending or deleting",
    "pt-BR": "Nunca digita senhas nem dados de pagamento; antes de comprar, enviar ou apagar pergunta a você",
  },
  "Cada paso usa tu plan de IA; la prueba local no tiene costo": {
    en: "Every step uses your AI plan; the local trial costs nothing",
    "pt-BR": "Cada passo usa seu plano de IA; o teste local não tem custo",
  },
  "Prueba local sin costo": { en: "Free local trial", "pt-BR": "Teste local sem custo" },
  "Lo que KAVRO ve en tu pantalla": { en: "What KAVRO sees on your screen", "pt-BR": "O que o KAVRO vê na sua tela" },
  "Miro tu pantalla…": { en: "Looking at your screen…", "pt-BR": "Olhando sua tela…" },
  "Espero tu confirmación": { en: "Waiting for your confirmation", "pt-BR": "Aguardando sua confirmação" },
  "Preparando…": { en: "Preparing…", "pt-BR": "Preparando…" },
  Paso: { en: "Step", "pt-BR": "Passo" },
  paso: { en: "step", "pt-BR": "passo" },
  "Pedir otra cosa": { en: "Ask for something else", "pt-BR": "Pedir outra coisa" },
  "KAVRO necesita tu permiso": { en: "KAVRO needs your permission", "pt-BR": "O KAVRO precisa da sua permissão" },
  "KAVRO está usando tu equipo": { en: "KAVRO is using your computer", "pt-BR": "O KAVRO está usando seu computador" },
  "Mueve el mouse o pulsa Detener para recuperar el control": {
    en: "Move the mouse or press Stop to take back control",
    "pt-BR": "Mova o mouse ou pressione Parar para retomar o controle",
  },
  No: { en: "No", "pt-BR": "Não" },
  Detenido: { en: "Stopped", "pt-BR": "Parado" },
  "No pude terminar": { en: "I could not finish", "pt-BR": "Não consegui terminar" },
};
