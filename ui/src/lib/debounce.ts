// Each call restarts the timer; the action runs once the calls have paused for `ms`.
export function debounce(action: () => void, ms: number): { (): void; flush(): void; cancel(): void } {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const fn = () => {
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      action();
    }, ms);
  };
  fn.flush = () => {
    if (!timer) return;
    clearTimeout(timer);
    timer = null;
    action();
  };
  fn.cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return fn;
}
