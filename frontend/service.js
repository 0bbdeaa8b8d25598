// @ts-check
// The full name of the wizard service's bound methods is this prefix and the
// method name ("Snapshot", "Act", "CancelScan", "CardsChanged"). Both
// runtimes use it.
export const SERVICE = "quellmark/updater/internal/wizard.Service.";
