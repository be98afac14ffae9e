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
