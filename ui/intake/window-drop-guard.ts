/**
 * A file dropped anywhere but on the drop zone would make the web view open it in place of
 * the application, losing the batch on screen. Outside the zone a file drag is refused; text
 * dragged into a field is left alone.
 */
export function guardWindowDrops(target: Window = window): void {
  const refuse = (event: DragEvent) => {
    if (event.defaultPrevented || !event.dataTransfer?.types.includes('Files')) {
      return;
    }
    event.preventDefault();
    event.dataTransfer.dropEffect = 'none';
  };
  target.addEventListener('dragover', refuse);
  target.addEventListener('drop', refuse);
}
