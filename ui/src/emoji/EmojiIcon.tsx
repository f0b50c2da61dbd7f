import { useEffect, useState } from "react";

import { emojiRenderer } from "./emojiRenderer";
import "./emoji.css";

// One emoji drawn in the shipped font; the plain character stands in until the image is ready
// (or for good where the page cannot draw).
export function EmojiIcon({ emoji, className }: { emoji: string; className?: string }) {
  const [image, setImage] = useState<string | null | undefined>(() => emojiRenderer.peek(emoji));
  useEffect(() => {
    let live = true;
    setImage(emojiRenderer.peek(emoji));
    void emojiRenderer.render(emoji).then((url) => live && setImage(url));
    return () => {
      live = false;
    };
  }, [emoji]);
  const classes = `emoji-icon${className ? ` ${className}` : ""}`;
  if (image) return <img className={classes} src={image} alt={emoji} draggable={false} />;
  return (
    <span className={`${classes} emoji-text`} role="img" aria-label={emoji}>
      {emoji}
    </span>
  );
}
