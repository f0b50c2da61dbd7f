// The bell's tone: 880 Hz and 1320 Hz (gains 1 and 0.35), up to 0.12 in 8 ms, silent at 130 ms.
let context: AudioContext | null = null;

export function playBellTone(): void {
  try {
    context ??= new AudioContext();
    const now = context.currentTime;
    const master = context.createGain();
    master.gain.setValueAtTime(0, now);
    master.gain.linearRampToValueAtTime(0.12, now + 0.008);
    master.gain.linearRampToValueAtTime(0, now + 0.13);
    master.connect(context.destination);
    for (const [frequency, gain] of [
      [880, 1],
      [1320, 0.35],
    ]) {
      const osc = context.createOscillator();
      osc.type = "sine";
      osc.frequency.value = frequency;
      const g = context.createGain();
      g.gain.value = gain;
      osc.connect(g).connect(master);
      osc.start(now);
      osc.stop(now + 0.14);
    }
  } catch (error) {
    console.warn("terminal bell:", error);
  }
}
