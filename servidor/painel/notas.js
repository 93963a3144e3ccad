// The engine's verdict by use as the panel and the report name it: the uses
// in display order (score key, label, icon symbol) and the class names with
// the colours of the companion app's classes.
export const USOS = [['rtc', 'Videochamada', 'i-video'], ['streaming', 'Vídeo', 'i-tv'], ['gaming', 'Jogo', 'i-gamepad']];
export const CLASSE = { bad: 'Ruim', poor: 'Fraco', average: 'Médio', good: 'Bom', great: 'Ótimo' };
export const COR_DA_CLASSE = { bad: '#E93724', poor: '#EC7F31', average: '#F1AD3C', good: '#A5B037', great: '#68AF37' };
