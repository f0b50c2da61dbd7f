import { useEffect } from "react";

const frame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// Lets the splash go once the first terminal view is on screen. The gate script in the
// entry page may hold it a little longer so the icon is seen.
export function SplashReleaser() {
  useEffect(() => {
    let cancelled = false;
    (async () => {
      while (!cancelled && !document.querySelector(".main-view .terminal-view")) await frame();
      await frame();
      await frame();
      const splash = document.getElementById("splash");
      if (cancelled || !splash) return;
      splash.classList.add("fade-out");
      setTimeout(() => splash.remove(), 140);
    })();
    return () => {
      cancelled = true;
    };
  }, []);
  return null;
}
