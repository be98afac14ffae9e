import { Component, computed, inject, signal } from '@angular/core';
import { FormsModule } from '@angular/forms';
import { ButtonModule } from 'primeng/button';
import { InputTextModule } from 'primeng/inputtext';
import { TableModule } from 'primeng/table';
import type { PrescriptionRow } from '../data/models';
import { PrescriptionService } from '../data/prescription.service';
import { ConfirmService } from '../shared/confirm.service';
import { formatIsoDate } from '../shared/dates/iso-date';
import { RocDateInputComponent } from '../shared/dates/roc-date-input.component';
import { RocDatePipe } from '../shared/dates/roc-date.pipe';
import { errorText } from '../shared/error-text';
import { trimmedOrNull } from '../shared/text';
import { PrescriptionDetailDialogComponent } from './prescription-detail-dialog.component';
import { ExportCartService } from './export-cart.service';

export const PAGE_SIZE = 20;

/** The export panel's notice, coloured by its severity. */
export interface CartNotice {
  severity: 'ok' | 'warn' | 'error';
  text: string;
}

/** " 第 1–20 筆，共 41 筆 " (an en dash), or " 共 0 筆 " when nothing matches. */
export function rangeText(start: number, end: number, total: number): string {
  return total > 0 ? ` 第 ${start}\u2013${end} 筆，共 ${total} 筆 ` : ' 共 0 筆 ';
}

/**
 * The search tab: filters, one page of matching records, the detail dialog of a clicked row
 * and the panel of the export list. Nothing is queried until the pharmacist asks.
 */
@Component({
  selector: 'app-prescription-search',
  imports: [
    ButtonModule,
    FormsModule,
    InputTextModule,
    PrescriptionDetailDialogComponent,
    RocDateInputComponent,
    RocDatePipe,
    TableModule,
  ],
  templateUrl: './prescription-search.component.html',
  styleUrl: './prescription-search.component.css',
})
export class PrescriptionSearchComponent {
  protected readonly cart = inject(ExportCartService);
  private readonly confirm = inject(ConfirmService);
  private readonly svc = inject(PrescriptionService);

  readonly dispenseFrom = signal<Date | null>(null);
  readonly dispenseTo = signal<Date | null>(null);
  readonly createdFrom = signal<Date | null>(null);
  readonly createdTo = signal<Date | null>(null);
  /** The four date pickers of the first filter row, in order. */
  protected readonly dateFilters = [
    { caption: '調劑日期（起）', name: 'dispense_from', value: this.dispenseFrom },
    { caption: '調劑日期（迄）', name: 'dispense_to', value: this.dispenseTo },
    { caption: '入庫日期（起）', name: 'created_from', value: this.createdFrom },
    { caption: '入庫日期（迄）', name: 'created_to', value: this.createdTo },
  ];
  readonly hospital = signal('');
  readonly patientName = signal('');

  readonly rows = signal<PrescriptionRow[]>([]);
  readonly total = signal(0);
  readonly page = signal(1);
  readonly loading = signal(false);
  readonly error = signal<string | null>(null);
  readonly selected = signal<PrescriptionRow | null>(null);
  readonly dialogVisible = signal(false);
  readonly cartNotice = signal<CartNotice | null>(null);
  readonly exporting = signal(false);
  readonly pageSize = PAGE_SIZE;
  private loads = 0;

  readonly rangeStart = computed(() =>
    this.total() === 0 ? 0 : (this.page() - 1) * PAGE_SIZE + 1,
  );
  readonly rangeEnd = computed(() => Math.min(this.page() * PAGE_SIZE, this.total()));
  readonly canPrev = computed(() => this.page() > 1);
  readonly canNext = computed(() => this.page() * PAGE_SIZE < this.total());
  protected readonly rangeText = computed(() =>
    rangeText(this.rangeStart(), this.rangeEnd(), this.total()),
  );

  search(): void {
    this.page.set(1);
    void this.load();
  }

  prevPage(): void {
    if (this.canPrev()) {
      this.page.update((page) => page - 1);
      void this.load();
    }
  }

  nextPage(): void {
    if (this.canNext()) {
      this.page.update((page) => page + 1);
      void this.load();
    }
  }

  async load(): Promise<void> {
    // Only the latest query may fill the table: an Enter pressed while one runs starts another.
    const run = ++this.loads;
    this.loading.set(true);
    this.error.set(null);
    try {
      const result = await this.svc.list({
        dispense_from: formatIsoDate(this.dispenseFrom()),
        dispense_to: formatIsoDate(this.dispenseTo()),
        created_from: formatIsoDate(this.createdFrom()),
        created_to: formatIsoDate(this.createdTo()),
        hospital: trimmedOrNull(this.hospital()),
        patient_name: trimmedOrNull(this.patientName()),
        page: this.page(),
        page_size: PAGE_SIZE,
      });
      if (run !== this.loads) {
        return;
      }
      this.rows.set(result.items);
      this.total.set(result.total);
    } catch (error) {
      if (run !== this.loads) {
        return;
      }
      this.error.set('查詢失敗：' + errorText(error));
      this.rows.set([]);
      this.total.set(0);
    } finally {
      if (run === this.loads) {
        this.loading.set(false);
      }
    }
  }

  openDetail(row: PrescriptionRow): void {
    this.selected.set(row);
    this.dialogVisible.set(true);
  }

  /** After a save or delete: the same page again, or the one before when it came back empty. */
  async onChanged(): Promise<void> {
    await this.load();
    if (this.rows().length === 0 && this.page() > 1) {
      this.page.update((page) => page - 1);
      await this.load();
    }
  }

  async addToCart(row: PrescriptionRow, event: Event): Promise<void> {
    event.stopPropagation();
    const result = await this.cart.add(row);
    this.cartNotice.set(
      result.ok
        ? { severity: 'ok', text: '已加入待匯出區：' + (row.patient_name ?? '') }
        : { severity: 'warn', text: '無法加入：' + (result.reason ?? '') },
    );
  }

  removeFromCart(id: number): void {
    this.cart.remove(id);
    this.cartNotice.set(null);
  }

  async clearCart(): Promise<void> {
    if (this.cart.count() === 0) {
      return;
    }
    const yes = await this.confirm.ask({
      header: '清空待匯出區',
      message: `確定清空待匯出區的 ${this.cart.count()} 筆？`,
      acceptLabel: '清空',
      danger: true,
    });
    if (yes) {
      this.cart.clear();
      this.cartNotice.set(null);
    }
  }

  async doExport(): Promise<void> {
    if (this.cart.count() === 0 || this.exporting()) {
      return;
    }
    this.exporting.set(true);
    this.cartNotice.set(null);
    try {
      const result = await this.cart.export();
      if (result) {
        this.cartNotice.set({ severity: 'ok', text: `已匯出 ${result.written} 張處方箋` });
      }
    } catch (error) {
      this.cartNotice.set({ severity: 'error', text: '匯出失敗：' + errorText(error) });
    } finally {
      this.exporting.set(false);
    }
  }
}
