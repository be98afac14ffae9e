import { errorText } from './error-text';
import { trimText, trimmedOrNull } from './text';

describe('trimText', () => {
  it.each([
    ['  王小明\u3000', '王小明'],
    ['\u00a0\ufeffA  B\r\n\t', 'A  B'],
    ['\u3000 \n', ''],
    ['Ab', 'Ab'],
  ])('trims %j to %j, keeping what lies between', (input, expected) => {
    expect(trimText(input)).toBe(expected);
  });

  // Every code point with the White_Space property (Unicode 16), and U+FEFF besides.
  const WHITE_SPACE: readonly [number, string][] = [
    [0x0009, 'CHARACTER TABULATION'],
    [0x000a, 'LINE FEED'],
    [0x000b, 'LINE TABULATION'],
    [0x000c, 'FORM FEED'],
    [0x000d, 'CARRIAGE RETURN'],
    [0x0020, 'SPACE'],
    [0x0085, 'NEXT LINE'],
    [0x00a0, 'NO-BREAK SPACE'],
    [0x1680, 'OGHAM SPACE MARK'],
    [0x2000, 'EN QUAD'],
    [0x2001, 'EM QUAD'],
    [0x2002, 'EN SPACE'],
    [0x2003, 'EM SPACE'],
    [0x2004, 'THREE-PER-EM SPACE'],
    [0x2005, 'FOUR-PER-EM SPACE'],
    [0x2006, 'SIX-PER-EM SPACE'],
    [0x2007, 'FIGURE SPACE'],
    [0x2008, 'PUNCTUATION SPACE'],
    [0x2009, 'THIN SPACE'],
    [0x200a, 'HAIR SPACE'],
    [0x2028, 'LINE SEPARATOR'],
    [0x2029, 'PARAGRAPH SEPARATOR'],
    [0x202f, 'NARROW NO-BREAK SPACE'],
    [0x205f, 'MEDIUM MATHEMATICAL SPACE'],
    [0x3000, 'IDEOGRAPHIC SPACE'],
    [0xfeff, 'ZERO WIDTH NO-BREAK SPACE'],
  ];

  const hex = (code: number): string => code.toString(16).toUpperCase().padStart(4, '0');

  it.each(WHITE_SPACE.map(([code, name]) => [hex(code), name, code] as const))(
    'removes U+%s (%s) at both ends only',
    (_hex, _name, code) => {
      const space = String.fromCharCode(code);
      expect(trimText(`${space}${space}王${space}明${space}`)).toBe(`王${space}明`);
      expect(trimmedOrNull(space)).toBeNull();
    },
  );

  it('removes nothing else of the first 64K code points', () => {
    const trimmed = new Set(WHITE_SPACE.map(([code]) => code));
    const removed: string[] = [];
    for (let code = 0; code <= 0xffff; code++) {
      // Lone surrogates are no text; the pairs they form are never white space.
      if (code >= 0xd800 && code <= 0xdfff) continue;
      const character = String.fromCharCode(code);
      if (!trimmed.has(code) && trimText(character) !== character) {
        removed.push(hex(code));
      }
    }
    expect(removed).toEqual([]);
    // Look-alikes: MONGOLIAN VOWEL SEPARATOR, ZERO WIDTH SPACE, WORD JOINER.
    expect(trimText('\u180e\u200b\u2060')).toBe('\u180e\u200b\u2060');
    expect(trimText('\u{1F600} ')).toBe('\u{1F600}');
  });

  it('treats what is blank after trimming as no value', () => {
    expect(trimmedOrNull('\u3000\u00a0')).toBeNull();
    expect(trimmedOrNull(null)).toBeNull();
    expect(trimmedOrNull(' 杏林 ')).toBe('杏林');
  });
});

describe('errorText', () => {
  class HostishError extends Error {
    override name = 'ApiError';
  }

  it.each<[string, unknown, string]>([
    [
      'a host command rejection unchanged',
      'UNIQUE constraint failed: users.id',
      'UNIQUE constraint failed: users.id',
    ],
    [
      'an interface error as kind and message',
      new Error('User not found'),
      'Error: User not found',
    ],
    ['a named error kind', new HostishError('x'), 'ApiError: x'],
    ['anything else as text', 42, '42'],
  ])('gives %s', (_, error, expected) => {
    expect(errorText(error)).toBe(expected);
  });
});
