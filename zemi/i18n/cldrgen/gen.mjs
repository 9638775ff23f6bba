// Writes the locale tables of zemi/i18n from the pinned CLDR data packages:
// cldr_data.h and cldr_data.cpp (the compressed number data block with its
// entry ranges, week and hour data, parents, likely subtags, aliases, the
// matcher's distance rules and the compiled plural rules) and
// testdata/plural_samples.txt (CLDR's plural rule strings, samples included).
//
// Usage: node gen.mjs OUTPUT_DIR   (OUTPUT_DIR receives the three files)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const core = (name) => require(`cldr-core/${name}`);
const supplemental = (name) => core(`supplemental/${name}.json`).supplemental;

const outDir = process.argv[2];
if (!outDir) {
  console.error('usage: node gen.mjs OUTPUT_DIR');
  process.exit(2);
}

const byteOrder = (a, b) => (Buffer.compare(Buffer.from(a), Buffer.from(b)));
const sorted = (list) => [...list].sort(byteOrder);

// ---------------------------------------------------------------------------
// Tag helpers, the same rules the C++ side applies to canonical tags.

const likely = supplemental('likelySubtags').likelySubtags;
// The root is written "root" or "und"; here it is "".
const parentLocales = Object.fromEntries(Object.entries(supplemental('parentLocales').parentLocales.parentLocale)
  .map(([child, parent]) => [child, parent === 'root' || parent === 'und' ? '' : parent]));

function inferredScript(language) {
  const full = likely[language];
  if (!full) return '';
  const parts = full.split('-');
  return parts.length > 1 && /^[A-Z][a-z]{3}$/.test(parts[1]) ? parts[1] : '';
}

function parentOf(tag) {
  if (tag in parentLocales) return parentLocales[tag];
  const dash = tag.indexOf('-');
  if (dash < 0) return '';
  const rest = tag.slice(dash + 1);
  if (/^[A-Za-z]{4}$/.test(rest)) {
    const script = inferredScript(tag.slice(0, dash));
    if (script !== '' && script !== rest) return '';
  }
  return tag.slice(0, tag.lastIndexOf('-'));
}

// ---------------------------------------------------------------------------
// The locale list and the number slots.

const coverage = core('coverageLevels.json').effectiveCoverageLevels;
const names = sorted(Object.keys(coverage).filter((k) => coverage[k] === 'modern' && k !== 'und'));
const locales = ['', ...names];
const indexOf = new Map(locales.map((tag, i) => [tag, i]));

function parentIndex(tag) {
  for (let p = parentOf(tag); p !== ''; p = parentOf(p)) {
    if (indexOf.has(p)) return indexOf.get(p);
  }
  return 0;
}
const parents = locales.map((tag, i) => (i === 0 ? 0 : parentIndex(tag)));

const SLOT_COUNT = 276;
const DEFAULT_SLOT = 191;
const LATIN_SLOT = 202;
const MIN_GROUPING_SLOT = 213;
const SYSTEM_SLOTS = 11;
const numberingSystems = supplemental('numberingSystems').numberingSystems;

const rootSlots = new Map([
  [191, '0123456789'], [194, '-'], [195, '+'], [196, '%'], [197, 'E'],
  [198, '∞'], [199, 'NaN'], [200, '#,##0.###'], [201, '#,##0%'], [213, '1'],
]);

function systemValues(numbers, system) {
  const symbols = numbers[`symbols-numberSystem-${system}`];
  const decimal = numbers[`decimalFormats-numberSystem-${system}`];
  const percent = numbers[`percentFormats-numberSystem-${system}`];
  if (!symbols || !decimal || !percent) throw new Error(`no ${system} number data`);
  return [
    numberingSystems[system]._digits,
    symbols.decimal, symbols.group, symbols.minusSign, symbols.plusSign,
    symbols.percentSign, symbols.exponential, symbols.infinity, symbols.nan,
    decimal.standard, percent.standard,
  ];
}

// The values CLDR gives a locale, resolved (the packages hold every value).
function ownSlots(tag) {
  const numbers = require(`cldr-numbers-full/main/${tag}/numbers.json`).main[tag].numbers;
  const slots = new Map();
  const system = numbers.defaultNumberingSystem;
  systemValues(numbers, system).forEach((v, k) => slots.set(DEFAULT_SLOT + k, v));
  if (system !== 'latn') {
    systemValues(numbers, 'latn').forEach((v, k) => slots.set(LATIN_SLOT + k, v));
  }
  slots.set(MIN_GROUPING_SLOT, String(numbers.minimumGroupingDigits));
  return slots;
}

// What a locale gets from its ancestors through the stored entries.
const resolved = [rootSlots];
function inherited(i) {
  const out = new Map();
  for (let p = parents[i]; ; p = parents[p]) {
    for (const [slot, v] of resolved[p]) if (!out.has(slot)) out.set(slot, v);
    if (p === 0) break;
  }
  return out;
}

// Locales are in byte order, so every ancestor comes before its children
// only when the ancestor's name is a prefix; resolve parents first.
const stored = new Array(locales.length);
stored[0] = rootSlots;
const order = [...locales.keys()].slice(1).sort((a, b) => depth(a) - depth(b));
function depth(i) {
  let d = 0;
  for (let p = i; p !== 0; p = parents[p]) d++;
  return d;
}
for (const i of order) {
  const own = ownSlots(locales[i]);
  const from = inherited(i);
  // A locale whose default digits are Latin would inherit its ancestor's
  // Latin copies; give it its own values there when they differ.
  if (!own.has(LATIN_SLOT) && from.has(LATIN_SLOT)) {
    for (let k = 0; k < SYSTEM_SLOTS; k++) own.set(LATIN_SLOT + k, own.get(DEFAULT_SLOT + k));
  }
  const mine = new Map();
  for (const slot of [...own.keys()].sort((a, b) => a - b)) {
    if (own.get(slot) !== from.get(slot)) mine.set(slot, own.get(slot));
  }
  stored[i] = mine;
  resolved[i] = new Map([...mine, ...[...from].filter(([s]) => !mine.has(s))]);
}

const pool = [];
const poolIndex = new Map();
const entries = [];
const ranges = [0];
for (let i = 0; i < locales.length; i++) {
  for (const [slot, v] of [...stored[i]].sort((a, b) => a[0] - b[0])) {
    if (!poolIndex.has(v)) {
      poolIndex.set(v, pool.length);
      pool.push(v);
    }
    entries.push((slot << 15) | poolIndex.get(v));
  }
  ranges.push(entries.length);
}

const namesPart = Buffer.from(names.join(' '));
const parentsPart = Buffer.alloc(locales.length * 2);
parents.forEach((p, i) => parentsPart.writeUInt16BE(p, i * 2));
const entriesPart = Buffer.alloc(entries.length * 3);
entries.forEach((e, i) => {
  entriesPart[i * 3] = e >> 16;
  entriesPart[i * 3 + 1] = (e >> 8) & 0xff;
  entriesPart[i * 3 + 2] = e & 0xff;
});
const poolBytes = pool.map((s) => Buffer.from(s));
if (poolBytes.some((b) => b.length > 255)) throw new Error('pool string too long');
const lengthsPart = Buffer.from(poolBytes.map((b) => b.length));
const poolPart = Buffer.concat(poolBytes);
const inflated = Buffer.concat([namesPart, parentsPart, entriesPart, lengthsPart, poolPart]);
const block = zlib.deflateRawSync(inflated, { level: 9 });

// ---------------------------------------------------------------------------
// Week and hour data.

const week = supplemental('weekData').weekData;
const dayNumber = { sun: 0, mon: 1, tue: 2, wed: 3, thu: 4, fri: 5, sat: 6 };
const weekRegions = sorted(new Set([...Object.keys(week.firstDay), ...Object.keys(week.minDays)]
  .filter((k) => !k.includes('-alt-'))));
const weekBytes = weekRegions.map((r) => {
  const first = dayNumber[week.firstDay[r] ?? week.firstDay['001']];
  const min = Number(week.minDays[r] ?? week.minDays['001']);
  return first | (min << 4);
});

const time = supplemental('timeData').timeData;
const timeByKey = new Map(Object.keys(time).map((k) => [k.replace('_', '-'), time[k]._preferred]));
const timeKeys = sorted(timeByKey.keys());
const timeChars = timeKeys.map((k) => timeByKey.get(k));
if (timeChars.some((c) => c !== 'h' && c !== 'H')) throw new Error('unexpected preferred hour');

// ---------------------------------------------------------------------------
// Aliases: deprecated subtags, legacy and bibliographic codes.

const alias = supplemental('aliases').metadata.alias;
const keep = (table, reasons) => sorted(Object.keys(table).filter((k) => reasons.includes(table[k]._reason)))
  .map((k) => [k.toLowerCase(), table[k]._replacement]);
const languageAliases = keep(alias.languageAlias, ['deprecated', 'legacy', 'bibliographic']);
const scriptAliases = keep(alias.scriptAlias, ['deprecated']);
const regionAliases = keep(alias.territoryAlias, ['deprecated'])
  .map(([k, v]) => [k.toUpperCase(), v.split(' ')[0]]);
const variantAliases = keep(alias.variantAlias, ['deprecated']);
languageAliases.sort((a, b) => byteOrder(a[0], b[0]));

const likelyPairs = sorted(Object.keys(likely)).map((k) => [k, likely[k]]);

// ---------------------------------------------------------------------------
// The matcher's distance rules, with region variables expanded into sets.

const matching = supplemental('languageMatching').languageMatching['written-new'];
const containment = supplemental('territoryContainment').territoryContainment;
// A region holds its parts and its groupings: the Americas (019) hold Latin
// America (419) and North America (003) as well as the four regions they
// are made of.
function regionsWithin(code, out = new Set()) {
  out.add(code);
  for (const key of [code, `${code}-status-grouping`]) {
    for (const c of containment[key]?._contains ?? []) regionsWithin(c, out);
  }
  return out;
}
const regionSets = [];
const regionSetIndex = new Map();
for (const [name, v] of Object.entries(matching.matchVariables)) {
  const members = new Set();
  for (const code of v._value.split('+')) regionsWithin(code, members);
  regionSetIndex.set(name, regionSets.length);
  regionSets.push([name, sorted(members)]);
}
// A rule field: "*", a literal subtag, or "$name"/"$!name" naming a set.
const matchRules = matching.languageMatch.map((r) => ({
  desired: r._desired, supported: r._supported, distance: r._distance, oneway: !!r._oneway,
}));
for (const r of matchRules) {
  for (const f of [...r.desired.split('-'), ...r.supported.split('-')]) {
    if (f.startsWith('$') && !regionSetIndex.has(f.replace('!', ''))) throw new Error(`unknown ${f}`);
  }
}

// ---------------------------------------------------------------------------
// Plural rules.

const CATEGORIES = ['zero', 'one', 'two', 'few', 'many', 'other'];

function ruleSets(kind) {
  const data = supplemental(kind === 'cardinal' ? 'plurals' : 'ordinals')[`plurals-type-${kind}`];
  const conditions = (lang) => CATEGORIES.slice(0, 5)
    .map((c) => [c, data[lang][`pluralRule-count-${c}`]])
    .filter(([, rule]) => rule !== undefined)
    .map(([c, rule]) => [c, rule.split('@')[0].trim()]);
  const groups = new Map();
  for (const lang of sorted(Object.keys(data))) {
    const key = JSON.stringify(conditions(lang));
    if (!groups.has(key)) groups.set(key, []);
    groups.get(key).push(lang);
  }
  const other = JSON.stringify([]);
  const sets = [[other, groups.get(other) ?? []]];
  for (const [key, langs] of groups) if (key !== other) sets.push([key, langs]);
  sets.sort((a, b) => (a[0] === other ? -1 : b[0] === other ? 1 : byteOrder(a[1][0], b[1][0])));
  return {
    data,
    sets: sets.map(([key, langs]) => ({ conditions: JSON.parse(key), langs })),
    table: sorted(Object.keys(data)).map((lang) => [lang, sets.findIndex(([, l]) => l.includes(lang))]),
  };
}

// One relation: "expr = ranges" or "expr != ranges", expr "op" or "op % m".
function compileRelation(text) {
  const m = /^([nivwftce])\s*(?:%\s*(\d+))?\s*(!=|=)\s*([\d.,\s]+)$/.exec(text.trim());
  if (!m) throw new Error(`cannot compile ${JSON.stringify(text)}`);
  const [, op, mod, rel, list] = m;
  const field = { n: 'o.I', i: 'o.I', v: 'v', w: 'w', f: 'o.F', t: 'o.T', c: 'c', e: 'c' }[op];
  const value = mod ? `${field} % ${mod}` : field;
  const tests = list.split(',').map((item) => {
    const [lo, hi] = item.trim().split('..');
    if (hi === undefined) return `${value} == ${lo}`;
    return lo === '0' ? `${value} <= ${hi}` : `(${value} >= ${lo} && ${value} <= ${hi})`;
  });
  let test = tests.length === 1 ? tests[0] : `(${tests.join(' || ')})`;
  // n is the number itself: with visible fraction digits it is no integer,
  // so it lies in no integer range.
  if (op === 'n') test = `(o.T == 0 && ${test})`;
  return rel === '=' ? test : `!(${test})`;
}

function compileCondition(text) {
  return text.split(/\s+or\s+/).map((and) => and.split(/\s+and\s+/).map(compileRelation).join(' && '))
    .map((s) => `(${s})`).join(' || ');
}

function ruleFunction(name, rules) {
  const lines = [`int ${name}(int set, const Operands& o) {`,
    '  const int64_t v = o.V, w = o.W, c = o.C;',
    '  (void)v, (void)w, (void)c;',
    '  switch (set) {'];
  rules.sets.forEach((set, k) => {
    if (k === 0) return;
    lines.push(`    case ${k}:  // ${set.langs.join(' ')}`);
    for (const [category, condition] of set.conditions) {
      lines.push(`      if (${compileCondition(condition)}) return ${CATEGORIES.indexOf(category)};`);
    }
    lines.push('      return 5;');
  });
  lines.push('  }', '  return 5;', '}');
  return lines.join('\n');
}

const cardinal = ruleSets('cardinal');
const ordinal = ruleSets('ordinal');

// ---------------------------------------------------------------------------
// Output.

const cString = (s) => `"${[...Buffer.from(s)].map((b) => (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c
  ? String.fromCharCode(b) : `\\${b.toString(8).padStart(3, '0')}`)).join('')}"`;
const wrapList = (items, perLine) => {
  const rows = [];
  for (let i = 0; i < items.length; i += perLine) rows.push(`    ${items.slice(i, i + perLine).join(', ')},`);
  return rows.join('\n');
};
const pairs = (list) => wrapList(list.map(([k, v]) => `{${cString(k)}, ${cString(v)}}`), 4);
const bytes = (buf) => wrapList([...buf].map((b) => `0x${b.toString(16).padStart(2, '0')}`), 16);
// Long key lists go out as string-literal fragments of 16 names each.
const spaced = (list) => {
  const rows = [];
  for (let i = 0; i < list.length; i += 16) rows.push(`    ${cString(list.slice(i, i + 16).join(' ') + (i + 16 < list.length ? ' ' : ''))}`);
  return rows.join('\n');
};

const header = `// Generated by scripts/gen-cldr from CLDR 48 (cldr-core, cldr-numbers-full).
// Do not edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zemi::i18n::cldr {

// The number data block: raw DEFLATE of five parts (names, parents, entries,
// lengths, pool), and the entry range of each locale beside it.
inline constexpr int kLocaleCount = ${locales.length};  // the root and ${names.length} names
inline constexpr int kSlotCount = ${SLOT_COUNT};
inline constexpr int kEntryCount = ${entries.length};
inline constexpr int kPoolCount = ${pool.length};
inline constexpr size_t kNamesBytes = ${namesPart.length};
inline constexpr size_t kParentsBytes = ${parentsPart.length};
inline constexpr size_t kEntriesBytes = ${entriesPart.length};
inline constexpr size_t kLengthsBytes = ${lengthsPart.length};
inline constexpr size_t kPoolBytes = ${poolPart.length};
inline constexpr size_t kInflatedBytes = ${inflated.length};
inline constexpr size_t kBlockBytes = ${block.length};
extern const unsigned char kLocaleBlock[kBlockBytes];
extern const uint16_t kEntryRanges[kLocaleCount + 1];

// Week data: region codes separated by blanks, in byte order, and per region
// the first day (low four bits, 0 Sunday) and the minimal days of the first
// week (high four bits).
inline constexpr int kWeekCount = ${weekRegions.length};
extern const char kWeekKeys[];
extern const unsigned char kWeekValues[kWeekCount];

// Preferred hour symbols: keys (regions and language-region pairs) in byte
// order separated by blanks, and per key 'h' or 'H'.
inline constexpr int kTimeCount = ${timeKeys.length};
extern const char kTimeKeys[];
extern const char kTimeValues[kTimeCount + 1];

struct Pair {
  std::string_view key;
  std::string_view value;
};

// Child and parent locale, in byte order of the child; "" is the root.
inline constexpr int kParentCount = ${Object.keys(parentLocales).length};
extern const Pair kParents[kParentCount];

// Likely subtags, in byte order of the key ("und", "zh", "und-Hant", ...).
inline constexpr int kLikelyCount = ${likelyPairs.length};
extern const Pair kLikely[kLikelyCount];

// Aliases, in byte order of the lower-case key (language, script and variant)
// or the upper-case key (region).
inline constexpr int kLanguageAliasCount = ${languageAliases.length};
extern const Pair kLanguageAliases[kLanguageAliasCount];
inline constexpr int kScriptAliasCount = ${scriptAliases.length};
extern const Pair kScriptAliases[kScriptAliasCount];
inline constexpr int kRegionAliasCount = ${regionAliases.length};
extern const Pair kRegionAliases[kRegionAliasCount];
inline constexpr int kVariantAliasCount = ${variantAliases.length};
extern const Pair kVariantAliases[kVariantAliasCount];

// Language distance rules in their order: fields of 1 to 3 subtags, each
// "*", a subtag, or "$name" / "$!name" for a region set.
struct MatchRule {
  const char* desired;
  const char* supported;
  int distance;
  bool oneway;
};
inline constexpr int kMatchRuleCount = ${matchRules.length};
extern const MatchRule kMatchRules[kMatchRuleCount];
// Region sets: name and blank-separated member regions (with every region
// they contain).
inline constexpr int kRegionSetCount = ${regionSets.length};
extern const Pair kRegionSets[kRegionSetCount];

// Plural rule sets of each language, in byte order of the language.
struct RuleSetOf {
  const char* language;
  int set;
};
inline constexpr int kCardinalCount = ${cardinal.table.length};
inline constexpr int kCardinalSetCount = ${cardinal.sets.length};
extern const RuleSetOf kCardinalSets[kCardinalCount];
inline constexpr int kOrdinalCount = ${ordinal.table.length};
inline constexpr int kOrdinalSetCount = ${ordinal.sets.length};
extern const RuleSetOf kOrdinalSets[kOrdinalCount];

}  // namespace zemi::i18n::cldr
`;

const source = `// Generated by scripts/gen-cldr from CLDR 48 (cldr-core, cldr-numbers-full).
// Do not edit.
#include "zemi/i18n/cldr_data.h"

#include "zemi/i18n/plural.h"

namespace zemi::i18n::cldr {

const unsigned char kLocaleBlock[kBlockBytes] = {
${bytes(block)}
};

const uint16_t kEntryRanges[kLocaleCount + 1] = {
${wrapList(ranges.map(String), 16)}
};

const char kWeekKeys[] =
${spaced(weekRegions)};
const unsigned char kWeekValues[kWeekCount] = {
${bytes(Buffer.from(weekBytes))}
};

const char kTimeKeys[] =
${spaced(timeKeys)};
const char kTimeValues[kTimeCount + 1] = ${cString(timeChars.join(''))};

const Pair kParents[kParentCount] = {
${pairs(sorted(Object.keys(parentLocales)).map((k) => [k, parentLocales[k]]))}
};

const Pair kLikely[kLikelyCount] = {
${pairs(likelyPairs)}
};

const Pair kLanguageAliases[kLanguageAliasCount] = {
${pairs(languageAliases)}
};
const Pair kScriptAliases[kScriptAliasCount] = {
${pairs(scriptAliases)}
};
const Pair kRegionAliases[kRegionAliasCount] = {
${pairs(regionAliases)}
};
const Pair kVariantAliases[kVariantAliasCount] = {
${pairs(variantAliases)}
};

const MatchRule kMatchRules[kMatchRuleCount] = {
${matchRules.map((r) => `    {${cString(r.desired)}, ${cString(r.supported)}, ${r.distance}, ${r.oneway}},`).join('\n')}
};
const Pair kRegionSets[kRegionSetCount] = {
${pairs(regionSets.map(([n, m]) => [n, m.join(' ')]))}
};

const RuleSetOf kCardinalSets[kCardinalCount] = {
${wrapList(cardinal.table.map(([l, s]) => `{${cString(l)}, ${s}}`), 6)}
};
const RuleSetOf kOrdinalSets[kOrdinalCount] = {
${wrapList(ordinal.table.map(([l, s]) => `{${cString(l)}, ${s}}`), 6)}
};

}  // namespace zemi::i18n::cldr

namespace zemi::i18n {

${ruleFunction('cardinalRule', cardinal)}

${ruleFunction('ordinalRule', ordinal)}

}  // namespace zemi::i18n
`;

// CLDR's rule strings as they stand, one per line: kind, language,
// category, rule (with its samples).
const samples = [];
for (const [kind, rules] of [['cardinal', cardinal], ['ordinal', ordinal]]) {
  for (const lang of sorted(Object.keys(rules.data))) {
    for (const category of CATEGORIES) {
      const rule = rules.data[lang][`pluralRule-count-${category}`];
      if (rule !== undefined) samples.push(`${kind} ${lang} ${category} ${rule.trim()}`);
    }
  }
}

fs.mkdirSync(path.join(outDir, 'testdata'), { recursive: true });
fs.writeFileSync(path.join(outDir, 'cldr_data.h'), header);
fs.writeFileSync(path.join(outDir, 'cldr_data.cpp'), source);
fs.writeFileSync(path.join(outDir, 'testdata', 'plural_samples.txt'),
  `# CLDR 48 plural rules: kind language category rule. Generated by scripts/gen-cldr.\n${samples.join('\n')}\n`);
console.log(`cldrgen: ${names.length} locales, ${entries.length} entries, ${pool.length} pool strings ` +
  `(${poolPart.length} bytes), block ${block.length} bytes inflating to ${inflated.length}; ` +
  `${cardinal.sets.length} cardinal and ${ordinal.sets.length} ordinal rule sets`);
