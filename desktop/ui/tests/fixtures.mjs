// Made-up library items, for the page tests and the page benchmarks.

// `count` made-up items of mixed types (they need no files).
export function manyItems(count, prefix = "item") {
  const types = ["audio", "video", "image", "file"];
  return Array.from({ length: count }, (_, i) => ({
    name: `${prefix}-${String(i).padStart(5, "0")}.bin`,
    folder: "Bulk",
    type: types[i % 4],
    path: `/srv/bulk/${prefix}-${i}.bin`,
    size: 1000 + i,
  }));
}
