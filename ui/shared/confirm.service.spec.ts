import { TestBed } from '@angular/core/testing';
import { ConfirmationService, ConfirmEventType, type Confirmation } from 'primeng/api';
import { ConfirmService, type ConfirmOptions } from './confirm.service';

describe('ConfirmService', () => {
  let requests: Confirmation[];

  beforeEach(() => {
    TestBed.configureTestingModule({ providers: [ConfirmationService] });
    requests = [];
    TestBed.inject(ConfirmationService).requireConfirmation$.subscribe((request) => {
      if (request) {
        requests.push(request);
      }
    });
  });

  const ask = (options: ConfirmOptions) => TestBed.inject(ConfirmService).ask(options);

  it.each<[string, ConfirmOptions, object]>([
    [
      'only a message',
      { message: '確定？' },
      { header: '確認', acceptLabel: '確認', severity: 'primary' },
    ],
    [
      'nulls',
      { message: '確定？', header: null, acceptLabel: null, danger: null },
      { header: '確認', acceptLabel: '確認', severity: 'primary' },
    ],
    [
      'empty texts, kept empty',
      { message: '', header: '', acceptLabel: '', danger: false },
      { header: '', acceptLabel: '', severity: 'primary' },
    ],
    [
      'a destructive action',
      { message: '確定停用？', header: '停用使用者', acceptLabel: '停用', danger: true },
      { header: '停用使用者', acceptLabel: '停用', severity: 'danger' },
    ],
  ])('asks with %s', (_, options, expected) => {
    void ask(options);
    expect(requests).toHaveLength(1);
    const [request] = requests;
    expect({
      header: request.header,
      acceptLabel: request.acceptButtonProps.label,
      severity: request.acceptButtonProps.severity,
    }).toEqual(expected);
    expect(request.message).toBe(options.message);
    expect(request.icon).toBe('pi pi-exclamation-triangle');
    expect(request.rejectButtonProps).toEqual({
      label: '取消',
      severity: 'secondary',
      outlined: true,
    });
    expect(request).toMatchObject({ closable: true, closeOnEscape: true, dismissableMask: false });
  });

  it.each([
    ['the accept button', (r: Confirmation) => r.accept!(), true],
    ['取消', (r: Confirmation) => r.reject!(ConfirmEventType.REJECT), false],
    ['the close icon or Escape', (r: Confirmation) => r.reject!(ConfirmEventType.CANCEL), false],
  ])('answers %s with %s', async (_, answer, expected) => {
    const answered = ask({ message: '確定？' });
    answer(requests[0]);
    await expect(answered).resolves.toBe(expected);
  });
});
