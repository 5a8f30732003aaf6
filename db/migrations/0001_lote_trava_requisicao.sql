-- Batch requisition by lot: the run locks the boxes it is about to requisition, so that
-- a box shipped, cancelled or sold by a transaction that commits between the run's
-- availability check and its insert cannot be requisitioned as well.
--
-- A locking clause needs UPDATE on the table and the stations' role may only read
-- lote_entrada; the lock is therefore taken by a routine with the owner's rights that
-- does nothing else. It locks the given boxes until the caller's transaction ends
-- (another writer of those rows waits for it) and returns those of them that are no
-- longer free: shipped, cancelled, reserved for an order item or held by an item.
create or replace function kolva_pcp.lote_entrada_trava_requisicao(p_ids bigint[])
returns setof bigint
language plpgsql
volatile
security definer
set search_path = pg_catalog, pg_temp
as $$
begin
    -- In key order: two runs over the same boxes wait for each other, never deadlock.
    perform 1
       from kolva_pcp.lote_entrada l
      where l.id_lote_entrada = any (p_ids)
      order by l.id_lote_entrada
        for no key update;
    -- Read after the lock: what a writer that held a box committed is seen here.
    return query
        select l.id_lote_entrada
          from kolva_pcp.lote_entrada l
         where l.id_lote_entrada = any (p_ids)
           and not (l.expedido = 0 and l.cancelado = 0 and l.id_item_pedido_lote is null
                    and l.id_requisicao_produto_item is null);
end;
$$;

revoke execute on function kolva_pcp.lote_entrada_trava_requisicao(bigint[]) from public;
