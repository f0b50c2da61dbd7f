import type { CatalogRecord } from "./catalogBuild";

export const EMOJI_GROUPS = [
  "smileys-emotion",
  "people-body",
  "animals-nature",
  "food-drink",
  "travel-places",
  "activities",
  "objects",
  "symbols",
  "flags",
] as const;

// Chinese words the picker understands, as English search words.
export const EMOJI_KEYWORDS: Record<string, string> = {
  服务器: "server computer globe network",
  电脑: "computer laptop desktop",
  本地: "laptop house",
  云: "cloud",
  网络: "globe satellite antenna",
  猫: "cat",
  狗: "dog",
  企鹅: "penguin",
  鲸: "whale",
  狐狸: "fox",
  熊: "bear panda",
  兔: "rabbit",
  乌龟: "turtle",
  月: "moon",
  太阳: "sun",
  星: "star",
  火: "fire",
  雪: "snow",
  树: "tree",
  花: "flower blossom",
  叶: "leaf",
  水: "water wave",
  地球: "globe earth",
  火箭: "rocket",
  卫星: "satellite",
  工具: "tool wrench gear",
  锁: "lock locked",
  钥匙: "key",
  包: "package",
  磁盘: "disk",
  数据库: "file cabinet",
  游戏: "game",
  音乐: "music musical",
  书: "book",
  笑: "smile grin",
  爱: "heart love",
  绿: "green",
  红: "red",
  蓝: "blue",
  黄: "yellow",
};

// The suggested tab for an empty query; the first two are the default icons of local
// profiles and SSH hosts.
export const SUGGESTED_EMOJI = [
  "💻", "🌐", "🖥️", "🗄️", "☁️", "🐧", "🐳", "🚀", "🔒", "🔑", "⚙️", "🛠️", "📦", "💾", "📁", "🧪",
  "🔥", "⭐", "🌙", "☀️", "🌈", "⚡", "🌲", "🌸", "🍀", "🐱", "🐶", "🦊", "🐼", "🐢", "🐙", "🦄",
  "🎮", "🎵", "📚", "🏠", "🏢", "🛰️", "📡", "❤️",
];

const strip = (text: string) => text.replace(/\uFE0F/g, "");

export function searchEmoji(catalog: CatalogRecord[], query: string): CatalogRecord[] {
  const q = strip(query.trim().toLowerCase());
  if (!q) return catalog;
  const words = EMOJI_KEYWORDS[q] ? EMOJI_KEYWORDS[q].split(" ") : [q];
  return catalog.filter((r) => {
    const hay = strip(`${r.emoji} ${r.hexcode} ${r.annotation} ${r.tags}`.toLowerCase());
    return words.some((w) => hay.includes(w));
  });
}

export function suggested(catalog: CatalogRecord[]): CatalogRecord[] {
  const byEmoji = new Map(catalog.map((r) => [strip(r.emoji), r]));
  return SUGGESTED_EMOJI.map((e) => byEmoji.get(strip(e))).filter((r): r is CatalogRecord => !!r);
}

let cached: Promise<CatalogRecord[]> | null = null;

// Fetched once per page; a failure is forgotten so the next opening tries again.
export function loadEmojiCatalog(fetcher: typeof fetch = fetch): Promise<CatalogRecord[]> {
  if (!cached) {
    cached = fetcher("/emoji/twemoji.json")
      .then(async (response) => {
        if (!response.ok) throw new Error(`Emoji catalog: ${response.status}`);
        const list = (await response.json()) as CatalogRecord[];
        return list.filter((r) => (EMOJI_GROUPS as readonly string[]).includes(r.group));
      })
      .catch((error) => {
        cached = null;
        throw error;
      });
  }
  return cached;
}
