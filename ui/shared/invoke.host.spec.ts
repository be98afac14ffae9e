import { useDevhost } from '../../e2e/support/host-spec';
import { invoke } from './invoke';

describe('invoke() from a unit spec against the loopback host', () => {
  const host = useDevhost();

  it('reaches the host at the page address', async () => {
    expect(location.origin + '/').toBe(host().url);
    await expect(invoke('plugin:app|version')).resolves.toBe('0.1.0');
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });
});
